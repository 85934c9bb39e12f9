/*
 * Gives a test its own database: the constructor creates it under a random name and the destructor
 * drops it. Statements go through run(), which opens a named Qt connection, executes one statement
 * and removes the connection again. Creating and dropping go through the "postgres" database,
 * because PostgreSQL does not drop the database a session is connected to.
 */
#include "TestPostgres.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <atomic>

namespace {

// Numbers the connections, since addDatabase() replaces an existing connection of the same name.
std::atomic<int> s_connections { 0 };

} // namespace

QString TestPostgres::socketFolder()
{
    return qEnvironmentVariable("QUORVEL_TEST_PG_SOCKET");
}

TestPostgres::TestPostgres()
    : m_name(QStringLiteral("quorvel_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    if (socketFolder().isEmpty()) {
        m_error = QStringLiteral("QUORVEL_TEST_PG_SOCKET is not set: run the test through ctest, "
                                 "which starts the PostgreSQL server for it");
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        m_error = QStringLiteral("Qt's PostgreSQL driver (libqt6sql6-psql) is not installed");
        return;
    }
    // The name is the test's own making: letters, digits and '_' only.
    m_created = run(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(m_name),
                    nullptr, &m_error);
}

TestPostgres::~TestPostgres()
{
    // FORCE ends sessions that are still open, so a connection the tested code left behind does
    // not block the drop.
    if (m_created)
        run(QStringLiteral("postgres"),
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name), nullptr);
}

HistoryLocation TestPostgres::location(const QString &user) const
{
    HistoryLocation location;
    location.kind = HistoryLocation::Kind::PostgreSql;
    // The PostgreSQL client library takes a host that starts with '/' as a socket folder.
    location.host = socketFolder();
    location.user = user;
    location.database = m_name;
    return location;
}

bool TestPostgres::exec(const QString &statement)
{
    // No error text is passed, so a failing statement returns false and leaves isValid() as it
    // was.
    return run(m_name, statement, nullptr);
}

QVariant TestPostgres::peek(const QString &statement)
{
    QVariant value;
    run(m_name, statement, &value);
    return value;
}

bool TestPostgres::run(const QString &database, const QString &statement, QVariant *value,
                       QString *error)
{
    const QString name = QStringLiteral("test-postgres-%1").arg(++s_connections);
    bool done = false;
    {
        // The handle and the query must be gone before removeDatabase(), or Qt warns that the
        // connection is still in use; the inner block sees to that.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(socketFolder());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(statement);
            // With no row `value` stays untouched, which is how peek() comes to return an invalid
            // QVariant.
            if (done && value && query.next())
                *value = query.value(0);
            if (!done && error)
                *error = query.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

HistoryLocation TestPostgres::loopback(quint16 port)
{
    HistoryLocation location;
    QString error;
    HistoryLocation::parse(
        QStringLiteral("postgresql://quorvel@127.0.0.1:%1/quorvel").arg(port), location, error);
    return location;
}
