/*
 * Keeps the backend's data in one SQLite file and gives the services a small set of calls to read
 * and change it. Opening the file sets up the connection and then brings the schema up to date,
 * one migration at a time. Each call goes through run(), which takes a prepared statement from a
 * cache keyed by the SQL text, binds the values and executes it; the public methods copy out what
 * they need and reset the statement before they return. The connection, the cache and the
 * transaction depth are shared by all calls without a lock, so one object belongs to one thread.
 */
#include "database.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QUuid>

#include <iterator>

namespace vesk::backend {

namespace {

// Each entry moves the schema one version up; never edit a shipped entry.
const char *const kMigrations[] = {
    R"sql(
    CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        email TEXT UNIQUE,
        phone TEXT,
        name TEXT NOT NULL,
        password_hash TEXT,
        verified INTEGER NOT NULL DEFAULT 0,
        status TEXT NOT NULL DEFAULT 'active',
        plan TEXT NOT NULL DEFAULT 'free',
        plan_expires_at TEXT,
        max_devices INTEGER NOT NULL DEFAULT 1,
        access_token TEXT NOT NULL UNIQUE,
        unclaimed_premium INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL
    );
    CREATE TABLE bearer_tokens (
        token_hash TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
    );
    CREATE TABLE one_time_codes (
        id INTEGER PRIMARY KEY,
        address TEXT NOT NULL,
        purpose TEXT NOT NULL,
        code_hash TEXT NOT NULL,
        sent_at TEXT NOT NULL,
        expires_at TEXT NOT NULL,
        failed_attempts INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX one_time_codes_by_address ON one_time_codes(address, purpose);
    CREATE TABLE servers (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        hostname TEXT NOT NULL,
        public_ip TEXT,
        city TEXT NOT NULL,
        country_code TEXT NOT NULL,
        region_code TEXT,
        status TEXT NOT NULL,
        base_load INTEGER NOT NULL DEFAULT 0,
        max_peers INTEGER NOT NULL,
        is_premium_only INTEGER NOT NULL DEFAULT 0,
        endpoint TEXT NOT NULL,
        private_key TEXT NOT NULL,
        public_key TEXT NOT NULL,
        address_prefix TEXT NOT NULL,
        dns TEXT NOT NULL
    );
    CREATE TABLE leases (
        server_id INTEGER NOT NULL REFERENCES servers(id),
        address TEXT NOT NULL,
        private_key TEXT NOT NULL,
        public_key TEXT NOT NULL UNIQUE,
        PRIMARY KEY (server_id, address)
    );
    CREATE TABLE peers (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        server_id INTEGER NOT NULL REFERENCES servers(id),
        lease_address TEXT NOT NULL,
        device_name TEXT,
        device_type TEXT,
        protocol TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1,
        bytes_transferred INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        last_connected_at TEXT
    );
    CREATE TABLE free_sessions (
        id INTEGER PRIMARY KEY,
        device_id TEXT NOT NULL UNIQUE,
        session_token_hash TEXT NOT NULL UNIQUE,
        server_id INTEGER NOT NULL REFERENCES servers(id),
        lease_address TEXT NOT NULL,
        device_name TEXT,
        device_type TEXT,
        cap_minutes INTEGER NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE TABLE favourites (
        scope TEXT NOT NULL,
        server_id INTEGER NOT NULL,
        created_at TEXT NOT NULL,
        PRIMARY KEY (scope, server_id)
    );
    CREATE TABLE outbox (
        id INTEGER PRIMARY KEY,
        address TEXT NOT NULL,
        purpose TEXT NOT NULL,
        code TEXT NOT NULL,
        sent_at TEXT NOT NULL
    );
    )sql",
    // Wrong codes, wrong passwords and codes sent, counted per account and per
    // source address across codes and restarts (services/throttle.h); times in
    // milliseconds since the epoch.
    R"sql(
    CREATE TABLE throttles (
        kind TEXT NOT NULL,
        subject TEXT NOT NULL,
        window_start INTEGER NOT NULL,
        events INTEGER NOT NULL DEFAULT 0,
        locks INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0,
        last_event INTEGER NOT NULL DEFAULT 0,
        forget_at INTEGER NOT NULL,
        PRIMARY KEY (kind, subject)
    );
    CREATE INDEX throttles_by_forget_at ON throttles(forget_at);
    )sql",
    R"sql(
    CREATE TABLE free_sessions_next (
        id INTEGER PRIMARY KEY,
        device_id TEXT NOT NULL,
        device_key_hash TEXT,
        source TEXT NOT NULL DEFAULT '',
        session_token_hash TEXT NOT NULL UNIQUE,
        server_id INTEGER NOT NULL REFERENCES servers(id),
        lease_address TEXT NOT NULL,
        device_name TEXT,
        device_type TEXT,
        cap_minutes INTEGER NOT NULL,
        created_at TEXT NOT NULL,
        ends_at TEXT NOT NULL
    );
    INSERT INTO free_sessions_next (id, device_id, session_token_hash, server_id, lease_address, device_name,
        device_type, cap_minutes, created_at, ends_at)
        SELECT id, device_id, session_token_hash, server_id, lease_address, device_name, device_type, cap_minutes,
            created_at, strftime('%Y-%m-%dT%H:%M:%fZ', created_at, '+' || cap_minutes || ' minutes')
        FROM free_sessions;
    DROP TABLE free_sessions;
    ALTER TABLE free_sessions_next RENAME TO free_sessions;
    CREATE INDEX free_sessions_by_device ON free_sessions(device_id);
    CREATE INDEX free_sessions_by_source ON free_sessions(source, ends_at);
    DELETE FROM favourites WHERE scope LIKE 'device:%';
    )sql",
    // Each sign-up of an address not yet confirmed is its own record, with the
    // password it was made with and the one code that may confirm it. The
    // account itself (users) exists only once a sign-up is confirmed. Sign-ups
    // under way move over with their codes (hashed by address and code as
    // before); accounts never confirmed go.
    R"sql(
    CREATE TABLE registrations (
        id INTEGER PRIMARY KEY,
        registration_id TEXT NOT NULL UNIQUE,
        address TEXT NOT NULL,
        password_hash TEXT NOT NULL,
        source TEXT NOT NULL,
        code_hash TEXT,
        failed_attempts INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        expires_at TEXT NOT NULL
    );
    CREATE INDEX registrations_by_address ON registrations(address, expires_at);
    CREATE INDEX registrations_by_expiry ON registrations(expires_at);
    INSERT INTO registrations (registration_id, address, password_hash, source, code_hash, failed_attempts,
        created_at, expires_at)
        SELECT lower(hex(randomblob(16))), c.address, u.password_hash, '', c.code_hash, c.failed_attempts, c.sent_at,
            c.expires_at
        FROM one_time_codes c JOIN users u ON u.email = c.address
        WHERE c.purpose = 'registration' AND u.verified = 0 AND u.password_hash IS NOT NULL;
    DELETE FROM one_time_codes WHERE purpose = 'registration';
    DELETE FROM users WHERE verified = 0;
    )sql",
};

} // namespace

Database::Database(const QString &dataDir)
{
    if (!QDir().mkpath(dataDir))
        throw DatabaseError("cannot create the data folder " + dataDir.toStdString());
    // Set before the file is created in it, so that on Unix other users cannot reach the file in
    // the moment before its own permissions are set. A folder that already existed is narrowed
    // too.
    QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_path = QDir(dataDir).filePath(QStringLiteral("veskvpn.sqlite3"));
    // Qt keeps connections in a list by name, and adding a name twice replaces the first
    // connection. The random part lets several Database objects live in one process.
    m_connection = QStringLiteral("veskvpn-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    if (!m_db.open())
        throw DatabaseError("cannot open " + m_path.toStdString() + ": " + m_db.lastError().text().toStdString());
    // The file holds WireGuard keys: readable by the backend's user only.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    // Comes after the file's permissions are set, because SQLite gives the files it adds beside
    // the database in WAL mode the same permissions.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite leaves foreign keys off unless each connection asks for them, and ignores the request
    // inside a transaction. Without it the ON DELETE CASCADE clauses would do nothing, and bearer
    // tokens and peers would outlive their user.
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    // In WAL mode this skips the sync at each commit: a power cut may lose the latest commits but
    // does not corrupt the file.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    migrate();
}

Database::~Database()
{
    // Statements first: the connection cannot go while they hold it.
    m_statements.clear();
    m_db.close();
    // removeDatabase() expects that no QSqlDatabase object still refers to the connection, so the
    // member is emptied first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

// The reference points into m_statements and holds only until another call adds to the cache or
// clears it. Values belong in binds, not in the text: every different text takes a place of its
// own among the 256.
QSqlQuery &Database::statement(const QString &sql)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end())
        return *found;
    // Statements built at run time would otherwise grow the cache for good.
    if (m_statements.size() >= 256)
        m_statements.clear();
    QSqlQuery query(m_db);
    // Rows are read once, first to last, so Qt need not keep those already passed. It has to be
    // set before the query runs.
    query.setForwardOnly(true);
    // A statement that fails here is not cached, so the next call with the same text tries again.
    if (!query.prepare(sql))
        throw DatabaseError("cannot prepare: " + query.lastError().text().toStdString());
    return *m_statements.insert(sql, query);
}

// Binds fill the placeholders from left to right. On success the statement is still active, so
// every caller has to finish() it, and must do so before the same SQL runs again.
QSqlQuery &Database::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = statement(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    const bool done = query.exec();
    if (!done) {
        // The text is copied first, since finish() may clear the error.
        const std::string error = query.lastError().text().toStdString();
        query.finish();
        throw DatabaseError("query failed: " + error);
    }
    return query;
}

void Database::exec(const QString &sql, const QVariantList &binds)
{
    // Reset at once: a statement left stepping keeps a read transaction open.
    run(sql, binds).finish();
}

// Rows after the first are ignored. The record is a copy, so it stays valid after the statement is
// reset.
std::optional<QSqlRecord> Database::one(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    std::optional<QSqlRecord> row;
    if (query.next())
        row = query.record();
    // Resets the statement so it holds no read lock until its next use.
    query.finish();
    return row;
}

// Reads the whole result into memory before returning, so a caller may run other statements, even
// the same one, while it walks the list.
QList<QSqlRecord> Database::all(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();
    query.finish();
    return rows;
}

qint64 Database::insert(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    // Read before finish(), as an inactive query has no id to give. SQLite keeps the id of the
    // connection's last successful insert, so a statement that inserts nothing, such as an ignored
    // duplicate, yields an older id.
    const qint64 id = query.lastInsertId().toLongLong();
    query.finish();
    return id;
}

void Database::transaction(const std::function<void()> &fn)
{
    // There are no savepoints: an inner call that throws undoes nothing by itself. Its changes go
    // only if the exception also leaves the outermost call, so code between the two must not
    // swallow it.
    if (m_depth > 0) {
        fn();
        return;
    }
    // Takes the write lock at the start. A plain BEGIN would take it at the first write, which can
    // fail after fn has already read if another connection wrote in between. The depth is raised
    // only once this has succeeded.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    ++m_depth;
    try {
        fn();
    } catch (...) {
        --m_depth;
        exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // Lowered before COMMIT, as before ROLLBACK, so that an error thrown by either does not leave
    // later calls believing they are nested.
    --m_depth;
    exec(QStringLiteral("COMMIT"));
}

int Database::schemaVersion()
{
    // SQLite always answers this with one row, and a new file says 0, so the result can be used
    // without a check.
    return one(QStringLiteral("PRAGMA user_version"))->value(0).toInt();
}

void Database::migrate()
{
    // The version is the number of entries already applied, and so the index of the next one. With
    // four entries, a new file runs 0 to 3 and a file at version 2 runs 2 and 3. A file at or
    // above the target is left as it is.
    const int target = static_cast<int>(std::size(kMigrations));
    for (int version = schemaVersion(); version < target; ++version) {
        transaction([&] {
            // Qt's SQLite driver runs one statement per call, hence the split. It cuts at every
            // semicolon, so an entry must not have one inside a string, a comment or a trigger
            // body.
            const QStringList statements = QString::fromUtf8(kMigrations[version]).split(u';', Qt::SkipEmptyParts);
            for (const QString &statement : statements) {
                if (!statement.trimmed().isEmpty())
                    exec(statement);
            }
            exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        });
    }
}

} // namespace vesk::backend
