// SPDX-License-Identifier: Apache-2.0
// The one database connection of the window: a list of key-value parameters, handed over
// unchanged from a connection definition, and the Qt SQL connection opened from them.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace qs {

class DbThread;
class Operation;

// The database kinds the data-access layer knows, chosen by the "DriverID" parameter.
enum class DriverKind { None, Firebird, Odbc, Sqlite, Postgres };

// "FB" -> Firebird (QIBASE), "MSSQL" and "MSAcc" -> ODBC (QODBC), "SQLite" -> QSQLITE,
// "PG" -> QPSQL; compared without regard to case. DriverKind::None for anything else.
DriverKind DriverKindOf(const QString& driver_id);
const char* QtDriverName(DriverKind kind);

// The value of the first parameter named key (compared without regard to case), else def.
QString ParamValue(const QStringList& params, const QString& key, const QString& def = {});
// Whether that value says yes ("Yes", "True" or "1", without regard to case).
bool ParamIsYes(const QStringList& params, const QString& key);

// The DSN-less ODBC connection string for an "MSSQL" or "MSAcc" definition. Known keys are
// translated (Server, Database, User_Name, Password, Port, OSAuthent, ODBCDriver/Driver,
// ODBCAdvanced); keys that only the data-access layer uses are dropped; any other key is passed
// through as an ODBC attribute, so a definition may carry what its ODBC driver takes.
QString BuildOdbcConnectionString(const QString& driver_id, const QStringList& params);
// An attribute value as ODBC wants it: wrapped in braces, with "}" doubled, when it holds a
// character that would end or split the attribute; unchanged otherwise (several drivers do not
// strip braces from plain values).
QString OdbcQuote(const QString& value);

class Connection : public QObject {
    Q_OBJECT
  public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    const QStringList& Params() const { return params_; }
    void ClearParams() { params_.clear(); }
    void AddParam(const QString& entry) { params_.append(entry); }
    void SetParams(QStringList params) { params_ = std::move(params); }

    bool Connected() const { return connected_; }
    // Opens with the parameters held now, or closes; throws qs::Error with the driver's
    // message (or ours for a missing or unknown driver ID), SilentAbort when the operator
    // cancelled a connect that took long. Closing a closed connection and opening an open one
    // do nothing. The connection is opened, used and closed on its database thread.
    void SetConnected(bool connected);
    // The automatic connect of a statement run on a closed connection.
    void EnsureConnected() {
        if (!connected_) SetConnected(true);
    }

    DriverKind Kind() const { return kind_; }
    // The open database; invalid while closed. Use it on the database thread: the client
    // libraries do not take calls from two threads at once.
    QSqlDatabase Database() const { return connected_ ? db_ : QSqlDatabase(); }
    // Where edits are written. PostgreSQL loses an open forward-only result when another
    // statement runs on its connection, so there writes go through a second connection with
    // the same parameters, opened on first use; elsewhere this is Database().
    QSqlDatabase WriteDatabase();

    // The thread that owns the connection; everything that talks to the database runs there.
    DbThread& Thread() { return *thread_; }
    // Runs fn on the database thread and waits for it, showing label as its progress once it
    // takes long; see DbThread::Run.
    void RunOnDatabaseThread(const QString& label, const std::function<void(Operation&)>& fn);

  signals:
    // Emitted before the connection closes, so that results on it can close first.
    void AboutToClose();
    // Emitted on the GUI thread when an operation was given up while the database thread was
    // stuck in the client library: results on the connection must hand what they hold on the
    // database thread to DbThread::Post now. The connection counts as closed afterwards.
    void Dropped();

  private:
    void Open();
    // The connect itself, on the database thread; what it opened lands in result.
    void RunConnect(const std::shared_ptr<QSqlDatabase>& result, DriverKind kind);
    void Close();
    void Drop();
    // The work that closes the connections on the database thread; the handles leave this object.
    std::function<void()> TakeClose();
    // Queues that work without waiting for it.
    void CloseOnThread();
    // Registers (not yet opens) a Qt connection named name; runs on the database thread, on
    // copies of what it needs.
    static QSqlDatabase OpenDatabase(DriverKind kind, const QStringList& params,
                                     const QString& name);

    QStringList params_;
    // Read on the database thread too, also while a thread that gave up on it drops the
    // connection.
    std::atomic<bool> connected_ = false;
    DriverKind kind_ = DriverKind::None;
    QString name_;
    QString write_name_;
    bool write_open_ = false;
    // Copies of the open connections, taken on the database thread.
    QSqlDatabase db_;
    QSqlDatabase write_db_;
    DbThread* thread_;
};

}  // namespace qs
