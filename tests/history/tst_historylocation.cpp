#include "history/HistoryLocation.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

class tst_HistoryLocation : public QObject
{
    Q_OBJECT

private slots:
    void parsesServers_data();
    void parsesServers();
    void refuses_data();
    void refuses();
    void fileIsMadeAbsolute();
    void optionBeatsEnvironmentBeatsDefault();
};

void tst_HistoryLocation::parsesServers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("shown"); // text()

    QTest::newRow("all parts") << "postgresql://ci@db.example.org:6543/quorvel"
                               << "db.example.org" << 6543 << "ci"
                               << "quorvel"
                               << ""
                               << "postgresql://ci@db.example.org:6543/quorvel";
    QTest::newRow("postgres scheme, default port") << "postgres://ci@db.example.org/quorvel"
                                                   << "db.example.org" << 5432 << "ci"
                                                   << "quorvel"
                                                   << ""
                                                   << "postgresql://ci@db.example.org:5432/quorvel";
    QTest::newRow("scheme in capitals") << "PostgreSQL://ci@h/q"
                                        << "h" << 5432 << "ci"
                                        << "q"
                                        << ""
                                        << "postgresql://ci@h:5432/q";
    QTest::newRow("no user, no host: libpq's defaults") << "postgresql:///quorvel"
                                                        << "" << 5432 << ""
                                                        << "quorvel"
                                                        << ""
                                                        << "postgresql:///quorvel";
    QTest::newRow("socket folder") << "postgresql://me@%2Frun%2Fpostgresql:5433/quorvel"
                                   << "/run/postgresql" << 5433 << "me"
                                   << "quorvel"
                                   << ""
                                   << "postgresql://me@%2Frun%2Fpostgresql:5433/quorvel";
    QTest::newRow("IPv6") << "postgresql://ci@[::1]:5432/quorvel"
                          << "::1" << 5432 << "ci"
                          << "quorvel"
                          << ""
                          << "postgresql://ci@[::1]:5432/quorvel";
    QTest::newRow("encoded user and database") << "postgresql://a%40b@h/my%20history"
                                               << "h" << 5432 << "a@b"
                                               << "my history"
                                               << ""
                                               << "postgresql://a%40b@h:5432/my%20history";
    QTest::newRow("sslmode") << "postgresql://ci@h/q?sslmode=verify-full"
                             << "h" << 5432 << "ci"
                             << "q"
                             << "verify-full"
                             << "postgresql://ci@h:5432/q?sslmode=verify-full";
}

void tst_HistoryLocation::parsesServers()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(QString, sslMode);
    QFETCH(QString, shown);

    HistoryLocation location;
    QString error;
    QVERIFY2(HistoryLocation::parse(text, location, error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(location.kind, HistoryLocation::Kind::PostgreSql);
    QCOMPARE(location.host, host);
    QCOMPARE(location.port, port);
    QCOMPARE(location.user, user);
    QCOMPARE(location.database, database);
    QCOMPARE(location.sslMode, sslMode);
    QCOMPARE(location.text(), shown);
    // What text() gives reads back as the same place.
    HistoryLocation again;
    QVERIFY(HistoryLocation::parse(location.text(), again, error));
    QCOMPARE(again, location);
}

void tst_HistoryLocation::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");

    const QString password = QStringLiteral("~/.pgpass or PGPASSWORD");
    QTest::newRow("password") << "postgresql://ci:s3cret@h/q" << password;
    QTest::newRow("empty password") << "postgresql://ci:@h/q" << password;
    QTest::newRow("password and a fragment") << "postgresql://ci:s3cret@h/q#x" << password;
    QTest::newRow("password and a bad port") << "postgresql://ci:s3cret@h:99999/q" << password;
    QTest::newRow("password parameter") << "postgresql://ci@h/q?password=s3cret" << password;
    QTest::newRow("password parameter after another")
        << "postgresql://ci@h/q?sslmode=require&password=s3cret" << password;
    QTest::newRow("unknown parameter") << "postgresql://ci@h/q?options=-c%20x"
                                       << "\"options\"";
    QTest::newRow("bad sslmode") << "postgresql://ci@h/q?sslmode=maybe"
                                 << "sslmode must be";
    QTest::newRow("no database") << "postgresql://ci@h:5432"
                                 << "names no database";
    QTest::newRow("empty database") << "postgresql://ci@h/"
                                    << "names no database";
    QTest::newRow("path below the database") << "postgresql://ci@h/q/x"
                                             << "names no database";
    QTest::newRow("port not a number") << "postgresql://ci@h:abc/q"
                                       << "port number";
    QTest::newRow("port zero") << "postgresql://ci@h:0/q"
                               << "port number";
    QTest::newRow("port too big") << "postgresql://ci@h:65536/q"
                                  << "port number";
    QTest::newRow("colon without port") << "postgresql://ci@h:/q"
                                        << "no port";
    QTest::newRow("two hosts") << "postgresql://ci@a,b/q"
                               << "more than one host";
    QTest::newRow("unclosed IPv6") << "postgresql://ci@[::1/q"
                                   << "closing ]";
    QTest::newRow("other scheme") << "mysql://ci@h/q"
                                  << "not mysql://";
    QTest::newRow("empty") << ""
                           << "empty";
}

void tst_HistoryLocation::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    HistoryLocation location;
    location.database = QStringLiteral("untouched");
    QString error;
    QVERIFY(!HistoryLocation::parse(text, location, error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QCOMPARE(location.database, QStringLiteral("untouched"));
    // A refused password is never repeated back.
    QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
}

void tst_HistoryLocation::fileIsMadeAbsolute()
{
    HistoryLocation location;
    QString error;
    QVERIFY(HistoryLocation::parse(QStringLiteral("team/quorvel.sqlite"), location, error));
    QCOMPARE(location.kind, HistoryLocation::Kind::SqliteFile);
    QCOMPARE(location.filePath, QDir::current().absoluteFilePath("team/quorvel.sqlite"));
    QCOMPARE(location.text(), location.filePath);
}

void tst_HistoryLocation::optionBeatsEnvironmentBeatsDefault()
{
    const QByteArray variable = HistoryLocation::kEnvironmentVariable;
    const auto restore = qScopeGuard([&] { qunsetenv(variable.constData()); });
    const QString fallback = QStringLiteral("/data/quorvel.sqlite");
    HistoryLocation location;
    QString error;

    qunsetenv(variable.constData());
    QVERIFY(HistoryLocation::choose({}, fallback, location, error));
    QCOMPARE(location, HistoryLocation::sqliteFile(fallback));

    qputenv(variable.constData(), "postgresql://ci@db/quorvel");
    QVERIFY(HistoryLocation::choose({}, fallback, location, error));
    QCOMPARE(location.kind, HistoryLocation::Kind::PostgreSql);
    QCOMPARE(location.host, QStringLiteral("db"));

    QVERIFY(
        HistoryLocation::choose(QStringLiteral("/elsewhere/h.sqlite"), fallback, location, error));
    QCOMPARE(location, HistoryLocation::sqliteFile(QStringLiteral("/elsewhere/h.sqlite")));

    // Each source names itself when its text is wrong.
    qputenv(variable.constData(), "postgresql://ci:s3cret@db/quorvel");
    QVERIFY(!HistoryLocation::choose({}, fallback, location, error));
    QVERIFY2(error.startsWith(QLatin1String("QUORVEL_HISTORY: ")), qPrintable(error));
    QVERIFY(!HistoryLocation::choose(QStringLiteral("ftp://x/y"), fallback, location, error));
    QVERIFY2(error.startsWith(QLatin1String("--history: ")), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_HistoryLocation)
#include "tst_historylocation.moc"
