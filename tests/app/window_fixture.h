// SPDX-License-Identifier: Apache-2.0
// Drives the real main window: the dialogs it would show are answered by the test.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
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
    QStringList error_details;
    QStringList error_captions;
    QStringList questions;     // confirmations asked
    std::deque<bool> answers;  // answers to them, Yes when none is left
    QStringList opened;        // files handed to the shell
    int save_dialogs = 0;
    SaveDialog last_save_dialog;
    std::optional<QString> typed_file_name;  // nullopt: the operator cancels the save dialog
    std::optional<bool> typed_cells;  // ticked or not in the save dialog; as offered if unset
    std::optional<bool> selected_rows_only;  // likewise
    std::optional<bool> every_result;        // likewise
    bool open_succeeds = true;               // whether a program opens the saved file
    // Password questions asked (their reasons) and the answers; nullopt cancels.
    QStringList password_reasons;
    std::deque<std::optional<PasswordAnswer>> passwords;
    QString settings_file;             // the user's settings; set by the window fixture
    std::function<void()> on_confirm;  // called as a confirmation shows
};

class FakeServices : public WindowServices {
  public:
    explicit FakeServices(std::shared_ptr<Dialogs> d) : d_(std::move(d)) {}
    void ShowError(QWidget*, const QString& caption, const QString& text,
                   const QString& details) override {
        d_->error_captions << caption;
        d_->errors << text;
        d_->error_details << details;
    }
    bool ExecuteSaveDialog(QWidget*, SaveDialog& dialog) override {
        ++d_->save_dialogs;
        d_->last_save_dialog = dialog;
        if (!d_->typed_file_name) return false;
        dialog.file_name = dialog.Complete(*d_->typed_file_name);
        if (d_->typed_cells && dialog.typed_cells) dialog.typed_cells = d_->typed_cells;
        if (d_->selected_rows_only && dialog.selected_rows_only)
            dialog.selected_rows_only = d_->selected_rows_only;
        if (d_->every_result && dialog.every_result) dialog.every_result = d_->every_result;
        return true;
    }
    bool Confirm(QWidget*, const QString& text) override {
        if (d_->on_confirm) d_->on_confirm();
        d_->questions << text;
        if (d_->answers.empty()) return true;
        const bool answer = d_->answers.front();
        d_->answers.pop_front();
        return answer;
    }
    bool OpenDocument(const QString& path) override {
        d_->opened << path;
        return d_->open_succeeds;
    }
    std::optional<PasswordAnswer> AskPassword(QWidget*, const QString&, const QString&,
                                              const QString& reason, bool) override {
        d_->password_reasons << reason;
        if (d_->passwords.empty()) return std::nullopt;
        std::optional<PasswordAnswer> answer;
        answer.swap(d_->passwords.front());
        d_->passwords.pop_front();
        return answer;
    }
    std::unique_ptr<QSettings> Settings() override {
        return std::make_unique<QSettings>(d_->settings_file, QSettings::IniFormat);
    }

  private:
    std::shared_ptr<Dialogs> d_;
};

class Window {
  public:
    explicit Window(const QString& definitions) : dialogs(std::make_shared<Dialogs>()) {
        // Each window starts with settings of its own unless the test shares them.
        dialogs->settings_file = settings_dir.filePath(u"QuerySheet.ini"_qs);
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

    QTemporaryDir settings_dir;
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
