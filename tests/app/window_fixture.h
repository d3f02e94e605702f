// Drives the real main window: the dialogs it would show are answered by the test.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>

#include "app/main_window.h"
#include "db/connection.h"
#include "db/query.h"
#include "tests/support/databases.h"
#include "tests/support/definition_files.h"
#include "widgets/data_grid.h"

namespace qs::test {

// What the window asked and showed, and how the test answers.
struct Dialogs {
    QStringList errors;  // texts of the error boxes shown
    QStringList error_captions;
    QStringList questions;     // confirmations asked
    std::deque<bool> answers;  // answers to them, Yes when none is left
    QStringList opened;        // files handed to the shell
    int save_dialogs = 0;
    SaveDialog last_save_dialog;
    std::optional<QString> typed_file_name;  // nullopt: the operator cancels the save dialog
};

class FakeServices : public WindowServices {
  public:
    explicit FakeServices(std::shared_ptr<Dialogs> d) : d_(std::move(d)) {}
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        d_->error_captions << caption;
        d_->errors << text;
    }
    bool ExecuteSaveDialog(QWidget*, SaveDialog& dialog) override {
        ++d_->save_dialogs;
        d_->last_save_dialog = dialog;
        if (!d_->typed_file_name) return false;
        dialog.file_name = dialog.Complete(*d_->typed_file_name);
        return true;
    }
    bool Confirm(QWidget*, const QString& text) override {
        d_->questions << text;
        if (d_->answers.empty()) return true;
        const bool answer = d_->answers.front();
        d_->answers.pop_front();
        return answer;
    }
    void OpenDocument(const QString& path) override { d_->opened << path; }

  private:
    std::shared_ptr<Dialogs> d_;
};

class Window {
  public:
    explicit Window(const QString& definitions) : dialogs(std::make_shared<Dialogs>()) {
        window = std::make_unique<MainWindow>(definitions, std::make_unique<FakeServices>(dialogs));
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowExposed(window.get());
    }

    template <class T>
    T* Find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* List() const { return Find<QComboBox>("cbbDBPayroll"); }
    QPushButton* ConnectButton() const { return Find<QPushButton>("AdvGlassButton1"); }
    QPushButton* ExecuteButton() const { return Find<QPushButton>("AdvGlassButton2"); }
    QPushButton* ExportButton() const { return Find<QPushButton>("AdvGlassButton3"); }
    QPlainTextEdit* Memo() const { return Find<QPlainTextEdit>("Memo1"); }
    DataGrid* Grid() const { return Find<DataGrid>("DataGrid1"); }
    Query& Result() const { return window->DbQuery(); }

    void Click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    void Select(const QString& definition) const {
        List()->setCurrentIndex(List()->findText(definition));
    }
    // Picks a definition and connects to it.
    void ConnectTo(const QString& definition) const {
        Select(definition);
        Click(ConnectButton());
    }
    // Types a statement into the memo and runs it.
    void Execute(const QString& sql) const {
        Memo()->setPlainText(sql);
        Click(ExecuteButton());
    }

    std::shared_ptr<Dialogs> dialogs;
    std::unique_ptr<MainWindow> window;
};

// A definitions file with the test databases: SQLite and ODBC on sqlite_file, the Firebird and
// PostgreSQL servers when their settings exist, and a few broken definitions.
inline QString WriteDefinitions(const QTemporaryDir& dir, const QString& sqlite_file) {
    QByteArray content;
    content += Section(u"Demo SQLite"_qs, SqliteDefinition(sqlite_file));
    content += Section(u"ODBC SQLite"_qs, OdbcDefinition(sqlite_file));
    const QStringList fb = ServerDefinition(u"FB"_qs);
    if (!fb.isEmpty()) content += Section(u"Firebird test"_qs, fb);
    const QStringList pg = ServerDefinition(u"PG"_qs);
    if (!pg.isEmpty()) content += Section(u"PostgreSQL test"_qs, pg);
    content += Section(u"No driver"_qs, {u"Database="_qs + sqlite_file});
    content += Section(u"Unknown driver"_qs, {u"DriverID=Oracle"_qs, u"Database=x"_qs});
    content +=
        Section(u"Missing file"_qs, SqliteDefinition(dir.filePath(u"nowhere/missing.db"_qs)));
    return WriteFile(dir.filePath(u"FDConnectionDefs.ini"_qs), content);
}

}  // namespace qs::test
