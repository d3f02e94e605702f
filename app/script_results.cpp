// SPDX-License-Identifier: Apache-2.0
#include "app/script_results.h"

#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <limits>

#include "app/edit_flow.h"
#include "app/export_command.h"
#include "app/result_summary.h"
#include "app/window_style.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "widgets/data_grid.h"
#include "widgets/grid_adapter.h"

namespace qs {

// One statement's result: its own query, grid, row summary, export adapter and edit flow, all
// built by AddPage; number is the statement's place in the script, counted from 1.
struct ScriptResults::Page {
    int number = 0;
    std::unique_ptr<Query> query;
    DataGrid* grid = nullptr;  // the tab's page once it holds a result
    ResultSummary* summary = nullptr;
    std::unique_ptr<GridAdapter> adapter;
    std::unique_ptr<EditFlow> edit;

    // Members would otherwise go in reverse order of declaration, deleting the grid through the
    // raw pointer never; this body frees the edit flow and adapter before the grid, and the query
    // member is destroyed only after the body, so it outlives its grid.
    ~Page() {
        // What watches the grid and the query goes first, the query after its grid.
        edit.reset();
        adapter.reset();
        delete grid;
    }
};

ScriptResults::ScriptResults(QWidget* window, WindowServices& services, Connection* connection,
                             QLabel* status, std::function<void(std::exception_ptr)> show_error)
    : window_(window),
      services_(services),
      connection_(connection),
      status_(status),
      show_error_(std::move(show_error)) {
    setObjectName(QStringLiteral("ScriptResults"));
    setDocumentMode(true);
}

// Clear frees every page while the tab widget still exists.
ScriptResults::~ScriptResults() {
    Clear();
}

// Tab index and page index agree: a page only stays in pages_ if it gets a tab, so an index past
// the tabs throws std::out_of_range from at.
Query& ScriptResults::ResultQuery(int index) const {
    return *pages_.at(static_cast<std::size_t>(index))->query;
}

GridAdapter& ScriptResults::ResultAdapter(int index) const {
    return *pages_.at(static_cast<std::size_t>(index))->adapter;
}

DataGrid& ScriptResults::ResultGrid(int index) const {
    return *pages_.at(static_cast<std::size_t>(index))->grid;
}

int ScriptResults::StatementNumber(int index) const {
    return pages_.at(static_cast<std::size_t>(index))->number;
}

// Takes the first three words of the simplified text, e.g. 2 and "select  *\n from users where
// id=1" give "2: select * from…"; three long words are cut to 24 characters plus the ellipsis.
QString ScriptResults::Title(int number, const QString& sql) {
    static const QRegularExpression space(uR"(\s+)"_qs);
    const QStringList words = sql.simplified().split(space, Qt::SkipEmptyParts);
    QString title = words.mid(0, 3).join(u' ');
    // A tab says which statement it holds; the rest of the text is in the pane.
    constexpr int kMaxChars = 24;
    if (title.size() > kMaxChars || words.size() > 3) title = title.left(kMaxChars) + u'…';
    return u"%1: %2"_qs.arg(number).arg(title);
}

QString ScriptResults::FailedText(int number, int total, const QString& message) {
    return u"Statement %1 of %2 failed: %3"_qs.arg(number).arg(total).arg(message);
}

// The grid uses the window's font; the summary sits in the grid's scroll bar and the edit flow
// writes to the shared status label.
ScriptResults::Page& ScriptResults::AddPage(int number, const QString& sql) {
    auto page = std::make_unique<Page>();
    page->number = number;
    page->query = std::make_unique<Query>(connection_);
    page->query->SetSqlText(sql);
    page->query->SetErrorHandler(show_error_);
    page->grid = new DataGrid();
    page->grid->setObjectName(u"ScriptGrid%1"_qs.arg(number));
    for (QWidget* w : std::initializer_list<QWidget*>{page->grid, page->grid->horizontalHeader(),
                                                      page->grid->verticalHeader()})
        w->setFont(window_->font());
    page->grid->SetQuery(page->query.get());
    page->grid->SetErrorHandler(show_error_);
    page->summary = new ResultSummary(page->query.get(), page->grid);
    page->summary->setFont(TahomaFont(8, false));
    page->adapter = std::make_unique<GridAdapter>(page->grid, page->query.get());
    page->edit =
        std::make_unique<EditFlow>(window_, services_, page->grid, page->query.get(), status_);
    pages_.push_back(std::move(page));
    return *pages_.back();
}

// Clears the previous script, then runs each statement in turn; retry_first is asked only about
// the first statement's failure, and a true answer runs it once more with the timer restarted.
void ScriptResults::Run(const std::vector<QString>& statements,
                        const std::function<bool(const QString&)>& retry_first) {
    Clear();
    // What ran without a result set is said in the status line, also when a later statement
    // fails.
    struct Report {
        // A reference, so the destructor shows report_ as it stands when Run leaves, normally or
        // by an exception.
        const QString& text;
        QLabel* status;
        ~Report() {
            if (text.isEmpty()) return;
            status->setText(text);
            status->show();
        }
    } report{report_, status_};
    QStringList done;
    const int total = static_cast<int>(statements.size());
    for (int i = 0; i < total; ++i) {
        const int number = i + 1;
        const auto failed = [&](const Error& e) {
            FailWith(FailedText(number, total, QString::fromUtf8(e.what())));
        };
        // The result before is read whole first: its cursor would hold what the next needs.
        if (!pages_.empty()) {
            Query& last = *pages_.back()->query;
            if (!last.AllFetched()) {
                bool whole = false;
                try {
                    // A false result ends the whole run with SilentAbort before the next statement
                    // starts.
                    whole = last.FetchAll(std::numeric_limits<qsizetype>::max());
                } catch (const Error& e) {
                    FailWith(FailedText(pages_.back()->number, total, QString::fromUtf8(e.what())));
                }
                if (!whole) throw SilentAbort();
            }
        }
        Page& page = AddPage(number, statements[static_cast<std::size_t>(i)]);
        std::optional<qint64> affected;
        page.summary->Started();
        try {
            try {
                affected = page.query->OpenOrRun();
            } catch (const Error& e) {
                if (i != 0 || !retry_first || !retry_first(QString::fromUtf8(e.what()))) throw;
                page.summary->Started();
                affected = page.query->OpenOrRun();
            }
        } catch (const Error& e) {
            // A statement that fails takes its page with it, so no tab is left without a result.
            pages_.pop_back();
            failed(e);
        } catch (...) {
            pages_.pop_back();
            throw;
        }
        // A value means no result set; a negative one gives "Statement 2 of 5 ran.", 1 gives
        // "Statement 1 of 3: 1 row affected.", and the page is dropped without a tab.
        if (affected) {
            pages_.pop_back();
            done << (*affected < 0 ? u"Statement %1 of %2 ran."_qs.arg(number).arg(total)
                                   : (*affected == 1 ? u"Statement %1 of %2: %L3 row affected."_qs
                                                     : u"Statement %1 of %2: %L3 rows affected."_qs)
                                         .arg(number)
                                         .arg(total)
                                         .arg(*affected));
            // Rebuilt from all the reports so far, joined by spaces.
            report_ = done.join(u' ');
            continue;
        }
        page.summary->Finished();
        const QString& sql = statements[static_cast<std::size_t>(i)];
        // The tab shows the short title; its tooltip holds the full statement.
        setTabToolTip(addTab(page.grid, Title(number, sql)), sql);
    }
}

void ScriptResults::OfferForExport(ExportCommand& command) const {
    std::vector<ExportCommand::Source> every;
    for (const auto& page : pages_) every.push_back({page->query.get(), page->adapter.get()});
    // Needs a current tab: with none, currentIndex is -1 and at throws std::out_of_range.
    const ExportCommand::Source current = every.at(static_cast<std::size_t>(currentIndex()));
    command.SetSources(current, std::move(every));
}

void ScriptResults::WritePending() {
    // Each tab's edit flow writes its own pending row, not just the visible tab's.
    for (const auto& page : pages_) page->edit->WritePending();
}

void ScriptResults::Clear() {
    while (count() > 0) removeTab(0);
    pages_.clear();
    report_.clear();
}

}  // namespace qs
