#pragma once

#include "history/HistoryLocation.h"

#include <QString>
#include <QVariant>

// A database of its own on the throwaway PostgreSQL server that CTest starts for the tests
// (tests/support/pg-server.sh), dropped again at the end. The server's socket folder comes in
// QUORVEL_TEST_PG_SOCKET; without it the database is not valid and error() says why, so a test
// fails rather than passing without a server.
class TestPostgres
{
public:
    // Roles the server is started with: one refused at login, one with a password, one that
    // may log in but not make tables.
    static constexpr const char *kRefusedUser = "quorvel_refused";
    static constexpr const char *kPasswordUser = "quorvel_secret";
    static constexpr const char *kPassword = "pg-test-password-7f3a";
    static constexpr const char *kReaderUser = "quorvel_reader";

    TestPostgres();
    ~TestPostgres();
    TestPostgres(const TestPostgres &) = delete;
    TestPostgres &operator=(const TestPostgres &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // A server history at `port` of this machine's loopback address, where a test listens without
    // ever answering, or where nothing listens at all (port 1).
    static HistoryLocation loopback(quint16 port);

    // The server's socket folder; empty when none is set.
    static QString socketFolder();
    // The database, reached as `user` (the superuser by default).
    HistoryLocation location(const QString &user = QStringLiteral("postgres")) const;
    QString url(const QString &user = QStringLiteral("postgres")) const
    {
        return location(user).text();
    }

    // Runs a statement in the database as the superuser, through a connection of its own.
    bool exec(const QString &statement);
    // Reads the first value of a statement's first row; invalid when there is none.
    QVariant peek(const QString &statement);

private:
    bool run(const QString &database, const QString &statement, QVariant *value,
             QString *error = nullptr);

    QString m_name;
    bool m_created = false;
    QString m_error;
};
