#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk::backend {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The backend's SQLite file (WAL). The schema is created and migrated at
// open; every multi-step change runs in one transaction.
class Database
{
public:
    // Opens (creating when needed) `<dataDir>/veskvpn.sqlite3`.
    explicit Database(const QString &dataDir);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs one statement with positional binds; throws DatabaseError.
    void exec(const QString &sql, const QVariantList &binds = {});
    // The first row of a query, or none.
    std::optional<QSqlRecord> one(const QString &sql, const QVariantList &binds = {});
    QList<QSqlRecord> all(const QString &sql, const QVariantList &binds = {});
    qint64 insert(const QString &sql, const QVariantList &binds = {});

    // Runs fn inside a transaction: committed when it returns, rolled back
    // when it throws (the exception goes on). Nested calls join the outer one.
    void transaction(const std::function<void()> &fn);

    int schemaVersion();
    QString path() const { return m_path; }

private:
    void migrate();
    // The prepared statement for sql, kept for the next call: preparing
    // costs more than running most of the backend's statements.
    QSqlQuery &statement(const QString &sql);
    // Runs the cached statement; the caller reads it and then finishes it.
    QSqlQuery &run(const QString &sql, const QVariantList &binds);

    QString m_connection;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
    QString m_path;
    int m_depth = 0;
};

} // namespace vesk::backend
