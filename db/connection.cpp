// SPDX-License-Identifier: Apache-2.0
#include "db/connection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QTimer>
#include <atomic>

#include "db/connection_sockets.h"
#include "db/db_cancel.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "db/driver_noise.h"
#include "export/types.h"

namespace qs {

namespace {

std::atomic<int> g_connection_serial{0};

[[noreturn]] void Fail(const QString& message) {
    throw Error(message.toStdString());
}

// Keys of a definition that only the data-access layer itself reads; they mean nothing to an
// ODBC driver.
bool IsLayerOnlyKey(const QString& key) {
    static const char* const keys[] = {
        "DriverID",
        "Pooled",
        "POOL_MaximumItems",
        "POOL_ExpireTimeout",
        "POOL_CleanupTimeout",
        "MonitorBy",
        "MetaDefCatalog",
        "MetaDefSchema",
        "MetaCurCatalog",
        "MetaCurSchema",
        "MetaCaseIns",
        "MetaCaseInsCat",
        "ConnectionDef",
        "LoginTimeout",
        "OSAuthent",
        "ODBCAdvanced",
        "ODBCDriver",
        "Driver",
        "Server",
        "Database",
        "User_Name",
        "Password",
        "Port",
        "ApplicationName",
        "Workstation",
        "NewPassword",
        "ExtendedMetadata",
        "MARS",
        "Encrypt",
        "VariantFormat",
        "StringFormat",
        "DataSource",
    };
    for (const char* k : keys)
        if (key.compare(QLatin1StringView(k), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The server port a connect of this kind goes to, for finding its sockets; -1 where it opens
// none (a file) or cannot be told (an ODBC data source without a port).
int ServerPort(DriverKind kind, const QStringList& params) {
    bool ok = false;
    const int port = ParamValue(params, u"Port"_qs).trimmed().toInt(&ok);
    if (ok && port > 0) return port;
    switch (kind) {
        case DriverKind::Postgres:
            return 5432;
        case DriverKind::Firebird:
            return ParamValue(params, u"Protocol"_qs).compare(u"Local"_qs, Qt::CaseInsensitive) == 0
                       ? -1
                       : 3050;
        case DriverKind::Odbc:
            return ParamValue(params, u"DriverID"_qs)
                               .trimmed()
                               .compare(u"MSSQL"_qs, Qt::CaseInsensitive) == 0
                       ? 1433
                       : -1;
        default:
            return -1;
    }
}

// Opens db with its sockets remembered for a later cut; the connect itself can be cut while
// it waits.
bool OpenCuttable(QSqlDatabase& db, DriverKind kind, const QStringList& params, Operation& op) {
    // MDBTools and Qt's plugin print their own remarks while an Access file opens; the failure's
    // message comes through the driver's diagnostics. (A server connect is never caught: it may
    // wait.)
    const DriverNoise quiet(kind == DriverKind::Odbc &&
                            ParamValue(params, u"DriverID"_qs)
                                    .trimmed()
                                    .compare(u"MSAcc"_qs, Qt::CaseInsensitive) == 0);
    const int port = ServerPort(kind, params);
    if (port < 0) return db.open();
    const SocketSnapshot before = SocketSnapshot::Take();
    op.SetCanceller(StatementCanceller::ForConnect(before, port));
    const bool opened = db.open();
    op.SetCanceller({});
    if (opened) RememberSockets(db.connectionName(), before.NewTo(port));
    return opened;
}

// How long a connect may wait for the server: the definition's LoginTimeout in seconds, 30 when
// it sets none.
int LoginTimeoutSeconds(const QStringList& params) {
    bool ok = false;
    const int seconds = ParamValue(params, u"LoginTimeout"_qs).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 30;
}

}  // namespace

DriverKind DriverKindOf(const QString& driver_id) {
    const QString id = driver_id.trimmed();
    auto is = [&](const char* s) {
        return id.compare(QLatin1StringView(s), Qt::CaseInsensitive) == 0;
    };
    if (is("FB")) return DriverKind::Firebird;
    if (is("MSSQL") || is("MSAcc")) return DriverKind::Odbc;
    if (is("SQLite")) return DriverKind::Sqlite;
    if (is("PG")) return DriverKind::Postgres;
    return DriverKind::None;
}

const char* QtDriverName(DriverKind kind) {
    switch (kind) {
        case DriverKind::Firebird:
            return "QIBASE";
        case DriverKind::Odbc:
            return "QODBC";
        case DriverKind::Sqlite:
            return "QSQLITE";
        case DriverKind::Postgres:
            return "QPSQL";
        case DriverKind::None:
            break;
    }
    return "";
}

QString ParamValue(const QStringList& params, const QString& key, const QString& def) {
    for (const QString& entry : params) {
        const qsizetype eq = entry.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
        if (name.trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : entry.mid(eq + 1);
    }
    return def;
}

bool ParamIsYes(const QStringList& params, const QString& key) {
    const QString v = ParamValue(params, key).trimmed();
    return v.compare(u"Yes", Qt::CaseInsensitive) == 0 ||
           v.compare(u"True", Qt::CaseInsensitive) == 0 || v == u"1";
}

QString OdbcQuote(const QString& value) {
    bool needs = value != value.trimmed();
    for (QChar c : value)
        if (c == u';' || c == u'{' || c == u'}' || c == u'=') needs = true;
    if (!needs) return value;
    QString quoted = value;
    quoted.replace(u"}"_qs, u"}}"_qs);
    return u'{' + quoted + u'}';
}

QString BuildOdbcConnectionString(const QString& driver_id, const QStringList& params) {
    const bool access = driver_id.trimmed().compare(u"MSAcc", Qt::CaseInsensitive) == 0;
    QStringList parts;
    auto add = [&](const QString& key, const QString& value) {
        parts.append(key + u'=' + OdbcQuote(value));
    };

    QString driver = ParamValue(params, u"ODBCDriver"_qs);
    if (driver.isEmpty()) driver = ParamValue(params, u"Driver"_qs);
    if (driver.isEmpty()) {
#ifdef Q_OS_WIN
        driver = access ? u"Microsoft Access Driver (*.mdb, *.accdb)"_qs : u"SQL Server"_qs;
#else
        driver = access ? u"MDBTools"_qs : u"FreeTDS"_qs;
#endif
    }
    // The driver manager takes the driver's name in braces whatever it holds.
    QString braced = driver;
    braced.replace(u"}"_qs, u"}}"_qs);
    parts.append(u"DRIVER={"_qs + braced + u'}');

    const QString server = ParamValue(params, u"Server"_qs);
    if (!server.isEmpty()) add(u"SERVER"_qs, server);
    const QString port = ParamValue(params, u"Port"_qs);
    if (!port.isEmpty()) add(u"PORT"_qs, port);
    const QString database = ParamValue(params, u"Database"_qs);
    if (!database.isEmpty()) add(access ? u"DBQ"_qs : u"DATABASE"_qs, database);
    if (ParamIsYes(params, u"OSAuthent"_qs)) {
        parts.append(u"Trusted_Connection=Yes"_qs);
    } else {
        const QString user = ParamValue(params, u"User_Name"_qs);
        if (!user.isEmpty()) add(u"UID"_qs, user);
        const QString password = ParamValue(params, u"Password"_qs);
        if (!password.isEmpty()) add(u"PWD"_qs, password);
    }
    const QString app = ParamValue(params, u"ApplicationName"_qs);
    if (!app.isEmpty() && !access) add(u"APP"_qs, app);

    for (const QString& entry : params) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = entry.left(eq).trimmed();
        if (IsLayerOnlyKey(key)) continue;
        add(key, entry.mid(eq + 1));
    }
    // Raw attributes, already in ODBC form.
    QString advanced = ParamValue(params, u"ODBCAdvanced"_qs).trimmed();
    if (!advanced.isEmpty()) {
        if (advanced.endsWith(u';')) advanced.chop(1);
        parts.append(advanced);
    }
    return parts.join(u';') + u';';
}

Connection::Connection(QObject* parent)
    : QObject(parent),
      name_(u"qs-connection-%1"_qs.arg(g_connection_serial.fetch_add(1))),
      write_name_(name_ + u"-write"_qs),
      thread_(new DbThread(this)) {
    connect(thread_, &DbThread::Abandoning, this, &Connection::Drop);
}

Connection::~Connection() {
    if (!connected_) return;
    emit AboutToClose();
    // No waiting here: the close is queued, and the thread ends after it.
    connected_ = false;
    CloseOnThread();
}

std::function<void()> Connection::TakeClose() {
    // QSqlDatabase has no move: the handles go over in one shared holder, so that no copy stays
    // behind here while the thread removes the connection, and a close given up on touches
    // nothing here.
    struct Handles {
        QSqlDatabase db, write;
    };
    auto handles = std::make_shared<Handles>(Handles{db_, write_db_});
    db_ = QSqlDatabase();
    write_db_ = QSqlDatabase();
    return [handles, name = name_, write = write_name_] {
        ForgetSockets(write);
        ForgetSockets(name);
        handles->write.close();
        handles->db.close();
        *handles = Handles{};
        QSqlDatabase::removeDatabase(write);
        QSqlDatabase::removeDatabase(name);
    };
}

void Connection::CloseOnThread() {
    thread_->Post(TakeClose());
}

void Connection::RunOnDatabaseThread(const QString& label,
                                     const std::function<void(Operation&)>& fn) {
    thread_->Run(label, fn);
}

void Connection::SetConnected(bool connected) {
    if (connected == connected_) return;
    if (connected)
        Open();
    else
        Close();
}

QSqlDatabase Connection::OpenDatabase(DriverKind kind, const QStringList& params,
                                      const QString& name) {
    const QString qt_driver = QString::fromLatin1(QtDriverName(kind));
    QSqlDatabase db = QSqlDatabase::addDatabase(qt_driver, name);
    auto p = [&](const char* key) { return ParamValue(params, QString::fromLatin1(key)); };
    QStringList options;

    switch (kind) {
        case DriverKind::Firebird: {
            // The Qt driver always attaches with the UTF8 character set, so texts arrive intact
            // whatever CharacterSet the definition asks for; the server transliterates.
            db.setDatabaseName(p("Database"));
            const QString protocol = p("Protocol");
            if (protocol.compare(u"Local"_qs, Qt::CaseInsensitive) != 0) {
                db.setHostName(p("Server"));
                bool ok = false;
                const int port = p("Port").toInt(&ok);
                if (ok && !p("Server").isEmpty()) db.setPort(port);
            }
            db.setUserName(p("User_Name"));
            db.setPassword(p("Password"));
            QString role = p("RoleName");
            if (role.isEmpty()) role = p("Role");
            if (!role.isEmpty()) options << u"ISC_DPB_SQL_ROLE_NAME="_qs + role;
            break;
        }
        case DriverKind::Odbc:
            db.setDatabaseName(BuildOdbcConnectionString(p("DriverID"), params));
            break;
        case DriverKind::Sqlite: {
            const QString file = p("Database");
            if (file.isEmpty()) Fail(u"The SQLite connection definition has no Database entry."_qs);
            if (file.startsWith(u"file:"_qs)) {
                options << u"QSQLITE_OPEN_URI"_qs;
            } else if (file != u":memory:"_qs && !QFileInfo(file).isFile()) {
                // SQLite would create an empty database in its place and hide the mistake.
                Fail(u"Cannot open database \"%1\": the file does not exist."_qs.arg(file));
            }
            db.setDatabaseName(file);
            const QString busy = p("BusyTimeout");
            if (!busy.isEmpty()) options << u"QSQLITE_BUSY_TIMEOUT="_qs + busy;
            break;
        }
        case DriverKind::Postgres: {
            db.setHostName(p("Server"));
            bool ok = false;
            const int port = p("Port").toInt(&ok);
            if (ok) db.setPort(port);
            db.setDatabaseName(p("Database"));
            db.setUserName(p("User_Name"));
            db.setPassword(p("Password"));
            const QString app = p("ApplicationName");
            if (!app.isEmpty() && !app.contains(u' ') && !app.contains(u';'))
                options << u"application_name="_qs + app;
            // libpq's own limit is a backstop for a caller without an event loop; the window's
            // ends the wait a little earlier, with its own words.
            options << u"connect_timeout="_qs + QString::number(LoginTimeoutSeconds(params) + 2);
            break;
        }
        case DriverKind::None:
            break;
    }
    if (!options.isEmpty()) db.setConnectOptions(options.join(u';'));
    return db;
}

void Connection::Open() {
    const QString driver_id = ParamValue(params_, u"DriverID"_qs).trimmed();
    if (driver_id.isEmpty())
        Fail(u"The driver ID is not defined: the connection definition has no DriverID entry."_qs);
    const DriverKind kind = DriverKindOf(driver_id);
    if (kind == DriverKind::None)
        Fail(
            u"The driver ID \"%1\" is not registered. Known driver IDs: FB, MSSQL, MSAcc, "
            "SQLite, PG."_qs.arg(driver_id));
    const QString qt_driver = QString::fromLatin1(QtDriverName(kind));
    if (!QSqlDatabase::isDriverAvailable(qt_driver))
        Fail(u"The Qt SQL driver %1 that the driver ID \"%2\" needs is not installed."_qs.arg(
            qt_driver, driver_id));
    kind_ = kind;

    const auto busy = thread_->ShowBusy();
    QSqlDatabase opened;
    // The connect runs on the database thread; what it opened is handed back only when the
    // waiting for it ends normally (a connect given up on is closed there when it returns). It
    // works on its own copies: a connect given up on may still run while the next one is set up.
    auto result = std::make_shared<QSqlDatabase>();
    // A server that takes the connection and never answers would keep the window waiting for
    // as long as the operator does: after LoginTimeout the connect is cancelled.
    const int timeout = LoginTimeoutSeconds(params_);
    bool timed_out = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this, &timed_out] {
        timed_out = true;
        thread_->CancelCurrent();
    });
    limit.start(timeout * 1000);
    try {
        RunConnect(result, kind);
    } catch (...) {
        if (!timed_out) throw;
        Fail(
            u"The database server did not answer within %1 (the connection definition's "
            "LoginTimeout)."_qs.arg(timeout == 1 ? u"1 second"_qs : u"%1 seconds"_qs.arg(timeout)));
    }
    db_ = *result;
    connected_ = true;
}

void Connection::RunConnect(const std::shared_ptr<QSqlDatabase>& result, DriverKind kind) {
    thread_->Run(u"Connecting to the database..."_qs,
                 [result, kind, params = params_, name = name_](Operation& op) {
                     QSqlDatabase db;
                     try {
                         db = OpenDatabase(kind, params, name);
                     } catch (...) {
                         db = QSqlDatabase();
                         QSqlDatabase::removeDatabase(name);
                         throw;
                     }
                     QString message;
                     if (!OpenCuttable(db, kind, params, op)) message = ErrorText(db.lastError());
                     if (!db.isOpen() && message.isEmpty())
                         message = u"The connection could not be opened."_qs;
                     if (!message.isEmpty() || op.Cancelled()) {
                         ForgetSockets(name);
                         db.close();
                         db = QSqlDatabase();
                         QSqlDatabase::removeDatabase(name);
                         if (!message.isEmpty()) Fail(message);
                         return;
                     }
                     *result = db;
                 });
}

QSqlDatabase Connection::WriteDatabase() {
    EnsureConnected();
    if (kind_ != DriverKind::Postgres) return Database();
    if (!write_open_) {
        auto result = std::make_shared<QSqlDatabase>();
        thread_->Run(u"Connecting to the database..."_qs,
                     [result, kind = kind_, params = params_, name = write_name_](Operation& op) {
                         QString message;
                         {
                             QSqlDatabase db = OpenDatabase(kind, params, name);
                             if (OpenCuttable(db, kind, params, op))
                                 *result = db;
                             else
                                 message = ErrorText(db.lastError());
                         }
                         if (!message.isEmpty()) {
                             QSqlDatabase::removeDatabase(name);
                             Fail(message);
                         }
                     });
        write_db_ = *result;
        write_open_ = true;
    }
    return write_db_;
}

void Connection::Close() {
    if (!connected_) return;
    emit AboutToClose();
    connected_ = false;
    write_open_ = false;
    thread_->Run(u"Disconnecting..."_qs, [close = TakeClose()](Operation&) { close(); });
}

void Connection::Drop() {
    const bool was_open = connected_;
    if (was_open) emit Dropped();
    connected_ = false;
    write_open_ = false;
    // The stuck thread closes what it had when it comes back; a fresh connection gets fresh
    // names, as the old ones stay registered until then.
    CloseOnThread();
    name_ = u"qs-connection-%1"_qs.arg(g_connection_serial.fetch_add(1));
    write_name_ = name_ + u"-write"_qs;
}

}  // namespace qs
