/*
 * Tests SubmissionHistory against real databases: an SQLite file in a temporary folder and
 * throwaway PostgreSQL servers, plus HistoryOpening, which opens a history without blocking its
 * caller. A typical test writes through one SubmissionHistory, then looks through a second
 * instance or a raw connection, so it checks what was stored and not what an object remembers. The
 * times of sends, claims and questions are passed in as fixed dates, so the rules about age need
 * no real waiting; the tests of locks and silent servers do wait. Tests with a column "server" run
 * on both kinds of database, and in them where() has to come before read(), because it makes the
 * server that read() asks.
 */
#include "history/HistoryOpening.h"
#include "history/SubmissionHistory.h"
#include "support/TestPostgres.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// claimsKeepOtherRunsOut spells this address out again inside an SQL statement, so a change here
// has to be made there too.
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
// A second endpoint, used with the same URLs to show that records and claims belong to one
// endpoint each.
const QString kOther = QStringLiteral("https://www.bing.com/indexnow");
// settlingRecordsOrReleases repeats this name in the text of a query, so the two have to stay
// alike.
const QString kHost = QStringLiteral("www.example.org");

// Gives an hour of a day in December 2026, noon unless told otherwise. In UTC no clock change can
// shift a distance: at(5) to at(5, 13) is one hour and at(5) to at(6) exactly 24. The day has to
// lie between 1 and 31; another one would give an invalid QDateTime, which these tests use to mean
// that there is no lastmod.
QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::UTC);
}

// Runs statements on the database file through a connection of its own, kept open while the
// object lives (to hold a lock, for instance).
class Peer
{
public:
    // The connection is registered under a fixed name and outlives the local handle, so only one
    // Peer can be in use at a time. The result of open() is not looked at here; a connection that
    // could not be opened shows as exec() returning false.
    explicit Peer(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        db.open();
    }
    // Closing the connection also ends whatever transaction or lock it still holds. In
    // lockedByAnotherProgram the Peer is declared before the histories, so it is destroyed after
    // them and the lock lasts as long as they do.
    ~Peer() { QSqlDatabase::removeDatabase(kName); }
    bool exec(const QString &statement)
    {
        // The query lives for one statement only, but the connection stays, so a transaction begun
        // in one call is still open in the next.
        QSqlQuery query(QSqlDatabase::database(kName));
        return query.exec(statement);
    }
    // Lets go of the file but keeps the name registered. QSqlDatabase::database() opens a
    // registered connection by default, so a later exec() would open the file again.
    void close() { QSqlDatabase::database(kName).close(); }

private:
    static inline const QString kName = QStringLiteral("peer");
};

// A missing or unreadable file gives the same empty array as an empty one. That is why
// anotherProgramsDatabaseIsLeftAlone first checks that its copy holds something: two empty arrays
// would compare equal and prove nothing.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one value from the database file through a connection of its own.
QVariant peek(const QString &path, const QString &statement)
{
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

} // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which it calls around
// every run, and the slots ending in _data, which supply the rows. A failing QVERIFY or QCOMPARE
// returns from the test function at once, so anything that must be undone, such as file modes or
// environment variables, hangs on a scope guard and not on the last lines of the test.
class tst_SubmissionHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newDatabase();
    void newServerDatabase();
    void pathBesideProfiles();
    // Qt Test pairs this slot with keysPerHost by name and runs that test once for each row, here
    // once on SQLite and once on PostgreSQL. A new test that calls where() or read() needs such a
    // partner, since both fetch the column "server".
    void keysPerHost_data() { bothDatabases(); }
    void keysPerHost();
    void rules_data();
    void rules();
    void onlyReceivedPostsCount_data() { bothDatabases(); }
    void onlyReceivedPostsCount();
    void endpointsAreApart_data() { bothDatabases(); }
    void endpointsAreApart();
    void textIsBoundNotRun_data() { bothDatabases(); }
    void textIsBoundNotRun();
    void googleRecords_data() { bothDatabases(); }
    void googleRecords();
    void damagedFile();
    void newerSchema_data() { bothDatabases(); }
    void newerSchema();
    void olderSchemaIsBroughtUp();
    void anotherProgramsDatabaseIsLeftAlone();
    void anotherProgramsServerTablesAreLeftAlone();
    void lockedByAnotherProgram();
    void readOnlyHistoryStillLeavesOut_data();
    void readOnlyHistoryStillLeavesOut();
    void readOnlyOlderHistory_data();
    void readOnlyOlderHistory();
    void twoAtOnce_data() { bothDatabases(); }
    void twoAtOnce();
    void claimsKeepOtherRunsOut_data() { bothDatabases(); }
    void claimsKeepOtherRunsOut();
    void claimOfADeadRunExpires_data() { bothDatabases(); }
    void claimOfADeadRunExpires();
    void settlingRecordsOrReleases_data() { bothDatabases(); }
    void settlingRecordsOrReleases();
    void serverProblems_data();
    void serverProblems();
    void passwordFromTheEnvironment();
    void silentServerLeavesTheEventLoopTurning();
    void windowOpensAServerWithoutWaiting_data();
    void windowOpensAServerWithoutWaiting();
    void anAbandonedQuestionsAnswerIsDropped();
    void sharedHistoryStaysUsableByOlderCopies();
    void commandsWaitLongerForAWritingCopy_data();
    void commandsWaitLongerForAWritingCopy();

private:
    // A column "server" of the two kinds of history: an SQLite file in the test's folder and a
    // database of the test's own on the throwaway PostgreSQL server.
    static void bothDatabases();
    // The history of the row in hand.
    HistoryLocation where();
    // Reads one value from the row's history through a connection of its own.
    QVariant read(const QString &statement);
    // Works only while a test with the column "server" is running; QFETCH ends the program when
    // the column is missing.
    bool onServer();

    // A new folder for each row, so no test sees files that another one left.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Only a path: init() does not create the file, so each test decides whether it meets no file,
    // an empty one, a damaged one or a real history.
    QString m_path;
    // Null until where() is first called on a PostgreSQL row, and null throughout on SQLite rows.
    // Tests that are about servers alone use a local TestPostgres and leave this one untouched.
    std::unique_ptr<TestPostgres> m_server;
};

void tst_SubmissionHistory::init()
{
    // The assignment also destroys the previous row's folder, and QTemporaryDir deletes what is in
    // it. The read-only tests therefore have to give their folder its write permission back before
    // they end, or the files could not be removed.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = QDir(m_folder->path()).filePath(QStringLiteral("quorvel.sqlite"));
}

void tst_SubmissionHistory::cleanup()
{
    // Runs after the test function has returned, when the histories it held as local variables are
    // gone already, so their connections end before the server does. The next PostgreSQL row then
    // starts with an empty database.
    m_server.reset();
}

void tst_SubmissionHistory::bothDatabases()
{
    // The column name has to match the variable that onServer() fetches, in spelling and in type.
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

bool tst_SubmissionHistory::onServer()
{
    QFETCH(bool, server);
    return server;
}

HistoryLocation tst_SubmissionHistory::where()
{
    // Each call within one row names the same database. Tests count on this when they open a
    // second history to see what the first one stored.
    if (!onServer())
        return HistoryLocation::sqliteFile(m_path);
    // Made on first use, so SQLite rows start no server, and kept for the rest of the row: a fresh
    // server at the second call would lose what keysPerHost wrote before it reopens the history.
    if (!m_server)
        m_server = std::make_unique<TestPostgres>();
    // A history that cannot be opened fails the test at its first check; this says why.
    if (!m_server->isValid())
        qWarning("The test server cannot be used: %s", qPrintable(m_server->error()));
    return m_server->location();
}

QVariant tst_SubmissionHistory::read(const QString &statement)
{
    // On a PostgreSQL row m_server is used without a check, so where() must have been called
    // earlier in the same test.
    return onServer() ? m_server->peek(statement) : peek(m_path, statement);
}

void tst_SubmissionHistory::newDatabase()
{
    {
        // The block closes the history before the file is examined, so the checks below see what
        // was left on disk.
        SubmissionHistory history(m_path);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.error().isEmpty());
    }
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), SubmissionHistory::kSchemaVersion);
    // SQLite keeps WAL mode in the file itself, which is why a new connection can see it. Other
    // journal modes last only as long as the connection that set them.
    QCOMPARE(peek(m_path, "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    QCOMPARE(peek(m_path,
                  "SELECT count(*) FROM sqlite_master WHERE type = 'index'"
                  " AND name = 'sent_urls_by_endpoint_url'")
                 .toInt(),
             1);
}

void tst_SubmissionHistory::pathBesideProfiles()
{
    // The file's own name is dropped and its folder kept, so a history always lies next to the
    // profiles it belongs to.
    QCOMPARE(SubmissionHistory::filePathBeside("/home/me/.local/share/quorvel/profiles.txt"),
             QStringLiteral("/home/me/.local/share/quorvel/quorvel.sqlite"));
}

void tst_SubmissionHistory::keysPerHost()
{
    {
        SubmissionHistory history(where());
        QCOMPARE(history.keyForHost(kHost), QString());
        QVERIFY(history.setKeyForHost(kHost, "first-key-1", at(1)));
        QVERIFY(history.setKeyForHost("other.example", "other-key-1", at(1)));
        QVERIFY(history.setKeyForHost(kHost, "second-key-2", at(2)));
    }
    SubmissionHistory reopened(where());
    QCOMPARE(reopened.keyForHost(kHost), QStringLiteral("second-key-2"));
    QCOMPARE(reopened.keyForHost("WWW.EXAMPLE.ORG"), QStringLiteral("second-key-2"));
    QCOMPARE(reopened.keyForHost("other.example"), QStringLiteral("other-key-1"));
}

// Each row tells one story: a URL was received at sentAt with lastmodThen, and at the time now it
// is offered again with lastmodNow. The column expected says what filter() does with it: hand it
// back for sending, or leave it out as unchanged or as recent.
void tst_SubmissionHistory::rules_data()
{
    QTest::addColumn<QDateTime>("lastmodThen");
    QTest::addColumn<QDateTime>("sentAt");
    QTest::addColumn<QDateTime>("lastmodNow");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("sendAgain");
    QTest::addColumn<QString>("expected"); // "send", "unchanged" or "recent"
    QTest::addColumn<bool>("server");

    // An invalid QDateTime stands for a sitemap entry or record without a lastmod.
    const QDateTime none;
    // The rules have to come out alike on both databases, so every story is entered twice. The
    // prefix keeps the row names apart, as in "SQLite: send again" and "PostgreSQL: send again".
    for (const bool server : { false, true }) {
        const auto newRow = [server](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", server ? "PostgreSQL" : "SQLite", name);
        };
        newRow("lastmod older than the send")
            << at(1) << at(5) << at(1) << at(6) << false << "unchanged" << server;
        // Seven days after the send the URL is still left out: while the lastmod stays the same,
        // the age of the send does not matter.
        newRow("lastmod same, long ago")
            << at(1) << at(5) << at(1) << at(12) << false << "unchanged" << server;
        // The send was on day 5 at 12:00 and the page changed at 13:00, so the engine has not seen
        // the new content.
        newRow("lastmod newer than the send")
            << at(1) << at(5) << at(5, 13) << at(6) << false << "send" << server;
        // The lastmod went from day 1 to day 3. Both lie before the send on day 5, yet a value
        // that differs from the recorded one counts as a change.
        newRow("lastmod moved, still before the send")
            << at(1) << at(5) << at(3) << at(6) << false << "send" << server;
        // With no recorded lastmod to compare, the new one is held against the time of the send:
        // day 4 is before day 5, so the engine already had this content.
        newRow("lastmod new, none then")
            << none << at(5) << at(4) << at(6) << false << "unchanged" << server;
        // From 12:00 on day 5 to 11:00 on day 6 is 23 hours. Without a lastmod only the time since
        // the send can decide, and this is still too soon.
        newRow("no lastmod, 23 hours")
            << none << at(5, 12) << none << at(6, 11) << false << "recent" << server;
        // From 12:00 to 13:00 the next day is 25 hours, and the URL may go again. Together with
        // the row above this puts the limit between 23 and 25 hours without fixing it exactly.
        newRow("no lastmod, 25 hours")
            << none << at(5, 12) << none << at(6, 13) << false << "send" << server;
        // A lastmod recorded earlier is of no use when the entry has none now, so the rule about
        // time applies and gives "recent", not "unchanged".
        newRow("lastmod gone, 1 hour")
            << at(1) << at(5, 12) << none << at(5, 13) << false << "recent" << server;
        // The choice to send again overrides both reasons for leaving a URL out; this row covers
        // the lastmod and the next one the time.
        newRow("send again") << at(1) << at(5) << at(1) << at(6) << true << "send" << server;
        newRow("send again, recent")
            << none << at(5, 12) << none << at(5, 13) << true << "send" << server;
    }
}

void tst_SubmissionHistory::rules()
{
    QFETCH(QDateTime, lastmodThen);
    QFETCH(QDateTime, sentAt);
    QFETCH(QDateTime, lastmodNow);
    QFETCH(QDateTime, now);
    QFETCH(bool, sendAgain);
    QFETCH(QString, expected);

    SubmissionHistory history(where());
    const QString url = QStringLiteral("https://www.example.org/page");
    QVERIFY(history.recordBatch(kEndpoint, kHost, { { url, lastmodThen } }, 200, sentAt));

    // The second URL was never recorded, so it has to be sent in every row. It also keeps toSend
    // from being empty when the first one is left out, which the calls of first() and last() below
    // rely on.
    const QList<AnnouncedUrl> urls = { { url, lastmodNow },
                                       { "https://www.example.org/new", lastmodNow } };
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, urls, now, sendAgain);
    QVERIFY(filtered.error.isEmpty());
    // Each URL is counted in exactly one place. For an "unchanged" row the sum is 1 to send, 1
    // unchanged and 0 recent, which makes 2.
    QCOMPARE(filtered.toSend.size() + filtered.unchanged + filtered.recent, 2);
    QCOMPARE(filtered.toSend.last().url, QStringLiteral("https://www.example.org/new"));
    // The order given is kept, so the recorded URL comes first if it is sent at all. If it is left
    // out, first() and last() are both the new URL.
    QCOMPARE(filtered.toSend.first().url == url, expected == QLatin1String("send"));
    QCOMPARE(filtered.unchanged, expected == QLatin1String("unchanged") ? 1 : 0);
    QCOMPARE(filtered.recent, expected == QLatin1String("recent") ? 1 : 0);
}

// Status 200 and 202 both count as received and keep a URL back, while 403 does not. The three
// URLs have no lastmod and are asked about two hours after their first posts, so the rule about
// time is the one at work.
void tst_SubmissionHistory::onlyReceivedPostsCount()
{
    SubmissionHistory history(where());
    const AnnouncedUrl rejected { "https://www.example.org/r", {} };
    const AnnouncedUrl accepted { "https://www.example.org/a", {} };
    const AnnouncedUrl received { "https://www.example.org/ok", {} };
    QVERIFY(history.recordBatch(kEndpoint, kHost, { rejected }, 403, at(5)));
    QVERIFY(history.recordBatch(kEndpoint, kHost, { accepted }, 202, at(5)));
    QVERIFY(history.recordBatch(kEndpoint, kHost, { received }, 200, at(5)));
    // A later failure does not undo an earlier receipt.
    QVERIFY(history.recordBatch(kEndpoint, kHost, { received }, 429, at(5, 13)));

    const SubmissionHistory::Filtered filtered =
        history.filter(kEndpoint, { rejected, accepted, received }, at(5, 14), false);
    QCOMPARE(filtered.toSend, QList<AnnouncedUrl> { rejected });
    QCOMPARE(filtered.recent, 2);
    // Each recorded post adds a row of its own, failed ones included: one each for 403, 202, 200
    // and 429. The 429 does not overwrite the row of the 200, and so the earlier receipt survives.
    QCOMPARE(read("SELECT count(*) FROM sent_urls").toInt(), 4);
}

void tst_SubmissionHistory::endpointsAreApart()
{
    SubmissionHistory history(where());
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    QVERIFY(history.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    // One hour after the send, well within the time in which a URL without a lastmod is held back.
    // The other endpoint was told nothing, so there the same URL is still to be sent.
    QCOMPARE(history.filter(kEndpoint, urls, at(5, 13), false).toSend.size(), 0);
    QCOMPARE(history.filter(kOther, urls, at(5, 13), false).toSend, urls);
}

void tst_SubmissionHistory::textIsBoundNotRun()
{
    SubmissionHistory history(where());
    // The quote would end a string literal if the URL were pasted into a statement, and the rest
    // would then run as SQL. Bound as a value it is plain text, and the host names below try the
    // same in other columns.
    const QString hostile = QStringLiteral("https://www.example.org/a');DROP TABLE sent_urls;--");
    const QList<AnnouncedUrl> urls = { { hostile, {} } };
    QVERIFY(history.recordBatch(kEndpoint, "x'; DELETE FROM host_keys;--", urls, 200, at(5)));
    QVERIFY(history.setKeyForHost("h' OR '1'='1", "abcdefgh", at(5)));
    // Had the quoted text above become part of a condition, this lookup could find the key of
    // another host.
    QCOMPARE(history.keyForHost("other"), QString());
    QCOMPARE(history.filter(kEndpoint, urls, at(5, 13), false).recent, 1);
    // Proves two things at once: the table still exists, and the URL came back character for
    // character.
    QCOMPARE(read("SELECT url FROM sent_urls").toString(), hostile);
}

void tst_SubmissionHistory::damagedFile()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 6200 bytes of text that lack the header an SQLite file starts with, so the file is neither
    // empty, which would be a valid new database, nor readable.
    file.write(QByteArray("This is not a database at all. ").repeated(200));
    file.close();

    SubmissionHistory history(m_path);
    QVERIFY(!history.isOpen());
    QVERIFY2(history.error().contains(QDir::toNativeSeparators(m_path)),
             qPrintable(history.error()));
    QVERIFY2(history.error().contains(QLatin1String("damaged")), qPrintable(history.error()));
    // Without a history everything is sent and the reason is said.
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, urls, at(5), false);
    QCOMPARE(filtered.toSend, urls);
    QCOMPARE(filtered.error, history.error());
    // Writing to a history that did not open returns false, and looking up a key gives an empty
    // string, so a caller can go on without a history.
    QVERIFY(!history.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    QVERIFY(!history.setKeyForHost(kHost, "abcdefgh", at(5)));
    QCOMPARE(history.keyForHost(kHost), QString());
    // The file is left as it was, for the user to look at.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("This is not a database"));
}

void tst_SubmissionHistory::newerSchema()
{
    {
        // A proper history is made first so that the version number is the only thing wrong with
        // it later.
        SubmissionHistory history(where());
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
    }
    if (onServer()) {
        QVERIFY(m_server->exec("UPDATE quorvel_schema SET version = 99"));
    } else {
        QVERIFY(peek(m_path, "PRAGMA user_version = 99").isNull());
        QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), 99);
    }
    SubmissionHistory history(where());
    QVERIFY(!history.isOpen());
    QVERIFY2(history.error().contains(QLatin1String("newer")), qPrintable(history.error()));
    // The server was reached and let the program in, so this is neither Unreachable nor Refused.
    QCOMPARE(history.failure(), SubmissionHistory::Failure::Other);
}

void tst_SubmissionHistory::olderSchemaIsBroughtUp()
{
    // An empty database of version 0: SQLite reads an empty file as one.
    QFile empty(m_path);
    // Opening for writing is enough to create the file with a length of zero.
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), 0);
    SubmissionHistory history(m_path);
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QVERIFY(
        history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/a", {} } }, 200, at(5)));
    // The history went from version 0 to the current one, and the write above shows that the
    // tables were made along the way.
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), SubmissionHistory::kSchemaVersion);
}

void tst_SubmissionHistory::anotherProgramsDatabaseIsLeftAlone()
{
    {
        Peer other(m_path);
        QVERIFY(other.exec("CREATE TABLE customers (name TEXT, city TEXT)"));
        QVERIFY(other.exec("INSERT INTO customers VALUES ('Ann', 'Oslo')"));
        // Closed before the bytes are read, so that the copy is of a file no connection is working
        // on.
        other.close();
    }
    const QByteArray before = bytesOf(m_path);
    QVERIFY(!before.isEmpty());
    {
        SubmissionHistory history(m_path);
        QVERIFY(!history.isOpen());
        QVERIFY2(history.error().contains(QStringLiteral("is not a Quorvel history")),
                 qPrintable(history.error()));
        // A refused history must also turn writes away, or the comparison of bytes below would
        // fail.
        QVERIFY(!history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/a", {} } }, 200,
                                     at(5)));
        QVERIFY(!history.setKeyForHost(kHost, "abcdefgh", at(5)));
    }
    // Byte for byte as it was: no tables added, no version set, no switch to WAL.
    QCOMPARE(bytesOf(m_path), before);
    // A switch to WAL would show as a file with this ending while the database is open, or as a
    // changed journal mode in the file, which the next line looks at.
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
    QCOMPARE(peek(m_path, "PRAGMA journal_mode").toString(), QStringLiteral("delete"));
}

void tst_SubmissionHistory::lockedByAnotherProgram()
{
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    {
        SubmissionHistory history(m_path);
        QVERIFY(history.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    }
    Peer other(m_path);
    // Another program writing: reading goes on, writing waits and then says why it failed.
    QVERIFY(other.exec("BEGIN IMMEDIATE"));
    {
        SubmissionHistory history(m_path);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        // In WAL mode a writer does not hold up readers, so the history opens and filters while
        // the other connection has its write transaction open.
        QCOMPARE(history.filter(kEndpoint, urls, at(5, 13), false).recent, 1);
        QVERIFY(!history.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
        QCOMPARE(history.error(),
                 QStringLiteral("The history %1 cannot be written: it is in use by another "
                                "program.")
                     .arg(QDir::toNativeSeparators(m_path)));
    }
    // Ends the first transaction; SQLite does not begin a second one inside it.
    QVERIFY(other.exec("COMMIT"));
    // Another program holding the file for itself alone: not even reading is possible.
    QVERIFY(other.exec("PRAGMA locking_mode = EXCLUSIVE"));
    // In WAL mode BEGIN EXCLUSIVE alone would still let others read. The exclusive locking mode
    // set just before is what keeps them out.
    QVERIFY(other.exec("BEGIN EXCLUSIVE"));
    QVERIFY(other.exec("INSERT INTO host_keys VALUES ('x', 'abcdefgh', 0)"));
    SubmissionHistory history(m_path);
    QVERIFY(!history.isOpen());
    QCOMPARE(history.error(),
             QStringLiteral("The history %1 cannot be read: it is in use by another program.")
                 .arg(QDir::toNativeSeparators(m_path)));
    QVERIFY(other.exec("ROLLBACK"));
}

// The modes are octal. Both rows leave the file readable and the folder open to every user,
// because the test may go on as a user who does not own them. The text in cause is the end of the
// message a failed write has to give.
void tst_SubmissionHistory::readOnlyHistoryStillLeavesOut_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("cause");
    QTest::newRow("read-only folder") << 0555 << 0666 << QStringLiteral("the folder is read-only");
    QTest::newRow("read-only file") << 0777 << 0444 << QStringLiteral("the file is read-only");
}

void tst_SubmissionHistory::readOnlyHistoryStillLeavesOut()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, cause);
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} },
                                       { "https://www.example.org/b", {} } };
    {
        SubmissionHistory history(m_path);
        QVERIFY(history.recordBatch(kEndpoint, kHost, urls.mid(0, 1), 200, at(5)));
        QVERIFY(history.setKeyForHost(kHost, "abcdefgh", at(5)));
    }
    // Taken after the history above has closed, as the reference for the check at the end that
    // nothing was written.
    const QByteArray before = bytesOf(m_path);
    // The file's mode has to be set first: the folder's mode decides what can be created or
    // deleted inside it, and both calls need the rights the test has before it changes its user.
    QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_folder->path()).constData(), mode_t(folderMode)), 0);
    // Root may write anywhere; the file system checks it as another user then.
    const bool asRoot = ::geteuid() == 0;
    // On Linux setfsuid() changes only the user that file access is checked against. The effective
    // user remains root, which is what allows the guard below to change it back.
    if (asRoot)
        ::setfsuid(65534);
    // Runs on every way out, including a failed check. The guard is declared before the history
    // and so runs after the history has closed. Inside it the user comes back first, since the
    // other user does not own the folder and could not change its mode.
    const auto restore = qScopeGuard([&] {
        if (asRoot)
            ::setfsuid(0);
        ::chmod(QFile::encodeName(m_folder->path()).constData(), 0700);
    });

    SubmissionHistory history(m_path);
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QVERIFY(history.isReadOnly());
    // What was received before is still left out; the key is still known.
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, urls, at(5, 13), false);
    // Only the first URL was recorded, so mid(1) is the one with /b at the end: the old record
    // still works although nothing new can be written.
    QCOMPARE(filtered.toSend, urls.mid(1));
    QCOMPARE(filtered.recent, 1);
    QCOMPARE(filtered.error, QString());
    QCOMPARE(history.keyForHost(kHost), QStringLiteral("abcdefgh"));
    // Writing fails, naming the cause.
    QVERIFY(!history.recordBatch(kEndpoint, kHost, urls.mid(1), 200, at(6)));
    const QString says = QStringLiteral("The history %1 cannot be written: %2.")
                             .arg(QDir::toNativeSeparators(m_path), cause);
    // The whole message is compared, so the cause given must be the one of the row: the folder in
    // one case and the file in the other.
    QCOMPARE(history.error(), says);
    QVERIFY(!history.setKeyForHost(kHost, "ijklmnop", at(6)));
    QCOMPARE(history.error(), says);
    QCOMPARE(bytesOf(m_path), before);

    // With nothing there yet, nothing can be made.
    if (fileMode == 0666) {
        // The file mode 0666 marks the row with the read-only folder. In the other row the folder
        // can be written to, and a new history could be made there.
        SubmissionHistory none(QDir(m_folder->path()).filePath(QStringLiteral("new.sqlite")));
        QVERIFY(!none.isOpen());
        QVERIFY2(none.error().endsWith(QStringLiteral(" cannot be made: the folder is read-only.")),
                 qPrintable(none.error()));
    }
}

void tst_SubmissionHistory::readOnlyOlderHistory_data()
{
    // The version is the number written into the file, and opens says whether a history that
    // cannot be changed is still usable with that number.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("opens");
    // A file of this version is read as it is; an older one lacks tables this version reads.
    QTest::newRow("same tables") << 3 << true;
    QTest::newRow("tables missing") << 2 << false;
}

void tst_SubmissionHistory::readOnlyOlderHistory()
{
    QFETCH(int, version);
    QFETCH(bool, opens);
    {
        // Both rows start from a complete, current history, so the tables are all there even in
        // the row named for missing ones. Only the version number differs, and it alone decides
        // whether the file is opened.
        SubmissionHistory history(m_path);
        QVERIFY(history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/a", {} } }, 200,
                                    at(5)));
    }
    // The number is the test's own.
    peek(m_path, QStringLiteral("PRAGMA user_version = %1").arg(version));
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), version);
    // The file cannot be written, so a history that needs new tables cannot get them, while one
    // that needs none can still be read.
    QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), mode_t(0444)), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_folder->path()).constData(), mode_t(0777)), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ::setfsuid(65534);
    const auto restore = qScopeGuard([&] {
        if (asRoot)
            ::setfsuid(0);
        ::chmod(QFile::encodeName(m_folder->path()).constData(), 0700);
    });

    SubmissionHistory history(m_path);
    QCOMPARE(history.isOpen(), opens);
    if (opens) {
        QVERIFY(history.isReadOnly());
        QCOMPARE(
            history.filter(kEndpoint, { { "https://www.example.org/a", {} } }, at(5, 13), false)
                .recent,
            1);
    } else {
        QVERIFY2(history.error().contains(QStringLiteral("cannot be brought up to date")),
                 qPrintable(history.error()));
    }
}

void tst_SubmissionHistory::twoAtOnce()
{
    // Each instance has its own connection, so two on one file (or two files) do not meet.
    SubmissionHistory first(where());
    SubmissionHistory second(where());
    QVERIFY(first.isOpen());
    QVERIFY(second.isOpen());
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    QVERIFY(first.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    // The second history was opened before the first one wrote and still sees the record, so
    // filter() asks the database and does not rely on what was there at the time of opening.
    QCOMPARE(second.filter(kEndpoint, urls, at(5, 13), false).recent, 1);
}

// A claim reserves URLs for one run before they are posted, so that two runs at the same time do
// not post the same ones. claim() returns true even when others hold some of the URLs: claimed
// gets those the caller may post, and elsewhere the number it has to leave.
void tst_SubmissionHistory::claimsKeepOtherRunsOut()
{
    SubmissionHistory first(where());
    SubmissionHistory second(where());
    QVERIFY2(first.isOpen(), qPrintable(first.error()));
    QVERIFY2(second.isOpen(), qPrintable(second.error()));
    const AnnouncedUrl a { "https://www.example.org/a", {} };
    const AnnouncedUrl b { "https://www.example.org/b", {} };
    const AnnouncedUrl c { "https://www.example.org/c", {} };

    QList<AnnouncedUrl> claimed;
    // No count can be -1, so the check for 0 shows that claim() really set the value.
    int elsewhere = -1;
    QVERIFY2(first.claim(kEndpoint, { c, a }, "run-1", at(5), &claimed, &elsewhere),
             qPrintable(first.error()));
    QCOMPARE(claimed, (QList<AnnouncedUrl> { c, a }));
    QCOMPARE(elsewhere, 0);

    // Another run, a minute later: what the first holds is left out and counted, in the order
    // given.
    QVERIFY2(second.claim(kEndpoint, { a, b, c }, "run-2", at(5).addSecs(60), &claimed, &elsewhere),
             qPrintable(second.error()));
    QCOMPARE(claimed, QList<AnnouncedUrl> { b });
    QCOMPARE(elsewhere, 2);
    // The same URLs for another engine are another run's to take.
    QVERIFY(second.claim(kOther, { a, c }, "run-2", at(5).addSecs(60), &claimed, &elsewhere));
    QCOMPARE(claimed.size(), 2);
    QCOMPARE(elsewhere, 0);
    // A run asking again for what it holds keeps it.
    QVERIFY(first.claim(kEndpoint, { a, b }, "run-1", at(5).addSecs(120), &claimed, &elsewhere));
    // Run-1 gets back a, which it already holds, but not b, which run-2 took a minute earlier.
    // That one is counted as held elsewhere.
    QCOMPARE(claimed, QList<AnnouncedUrl> { a });
    QCOMPARE(elsewhere, 1);
    // For the first endpoint a and c belong to run-1 and b to run-2, which makes three; for the
    // other one a and c belong to run-2, which makes five. Asking again for a added no row.
    QCOMPARE(read("SELECT count(*) FROM claims").toInt(), 5);
    QCOMPARE(read("SELECT run_id FROM claims WHERE url = 'https://www.example.org/b'"
                  " AND endpoint = 'https://api.indexnow.org/indexnow'")
                 .toString(),
             QStringLiteral("run-2"));
}

// A run that ends without settling its claims would block its URLs for good, so claims lapse after
// kClaimExpiry. The test asks one second before the limit, exactly at it and one millisecond after
// it.
void tst_SubmissionHistory::claimOfADeadRunExpires()
{
    SubmissionHistory history(where());
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} },
                                       { "https://www.example.org/b", {} } };
    QList<AnnouncedUrl> claimed;
    int elsewhere = -1;
    QVERIFY(history.claim(kEndpoint, urls, "dead-run", at(5), &claimed, &elsewhere));

    // Until kClaimExpiry has passed the claims are the dead run's ...
    const QDateTime expiry =
        at(5).addMSecs(std::chrono::milliseconds(SubmissionHistory::kClaimExpiry).count());
    // Being told that all URLs are held is no failure, so claim() returns true. The attempt must
    // not extend the dead run's claims either, or the last one below would come too early.
    QVERIFY(history.claim(kEndpoint, urls, "next-run", expiry.addSecs(-1), &claimed, &elsewhere));
    QCOMPARE(claimed.size(), 0);
    QCOMPARE(elsewhere, 2);
    QVERIFY(history.claim(kEndpoint, urls, "next-run", expiry, &claimed, &elsewhere));
    QCOMPARE(claimed.size(), 0);
    QCOMPARE(elsewhere, 2);
    // ... and then another run's to take.
    QVERIFY(history.claim(kEndpoint, urls, "next-run", expiry.addMSecs(1), &claimed, &elsewhere));
    QCOMPARE(claimed, urls);
    QCOMPARE(elsewhere, 0);
    QCOMPARE(read("SELECT count(*) FROM claims WHERE run_id = 'next-run'").toInt(), 2);
    // Taking over replaces the rows of the dead run. If they were left beside the new ones, there
    // would be four.
    QCOMPARE(read("SELECT count(*) FROM claims").toInt(), 2);
}

// settleClaims() ends a claim in one of two ways. A status from the server turns the URLs into
// sent records, while status 0, meaning no answer, only removes the claims, so that the URLs can
// be tried again.
void tst_SubmissionHistory::settlingRecordsOrReleases()
{
    SubmissionHistory first(where());
    SubmissionHistory second(where());
    QVERIFY2(first.isOpen(), qPrintable(first.error()));
    const QList<AnnouncedUrl> received = { { "https://www.example.org/a", at(1) },
                                           { "https://www.example.org/b", {} } };
    const QList<AnnouncedUrl> unanswered = { { "https://www.example.org/c", {} } };
    QList<AnnouncedUrl> claimed;
    int elsewhere = -1;
    QVERIFY(first.claim(kEndpoint, received + unanswered, "run-1", at(5), &claimed, &elsewhere));
    QCOMPARE(claimed.size(), 3);

    // An answer: the claims become the record.
    QVERIFY2(first.settleClaims(kEndpoint, kHost, received, "run-1", 202, at(5).addSecs(2)),
             qPrintable(first.error()));
    // No answer: the claims go and nothing is recorded.
    QVERIFY2(first.settleClaims(kEndpoint, kHost, unanswered, "run-1", 0, at(5).addSecs(3)),
             qPrintable(first.error()));
    QCOMPARE(read("SELECT count(*) FROM claims").toInt(), 0);
    QCOMPARE(read("SELECT count(*) FROM sent_urls").toInt(), 2);
    // The record has to carry the host and the lastmod as well as the status, since later runs
    // compare the lastmod to see whether the page changed.
    QCOMPARE(read("SELECT count(*) FROM sent_urls WHERE status = 202 AND host = 'www.example.org'"
                  " AND url = 'https://www.example.org/a' AND lastmod IS NOT NULL")
                 .toInt(),
             1);

    // Another run at once: the received URLs are the history's, the unanswered one is free.
    const SubmissionHistory::Filtered filtered =
        second.filter(kEndpoint, received + unanswered, at(5).addSecs(4), false);
    QCOMPARE(filtered.toSend, unanswered);
    // The URL a is unchanged, as its lastmod is the recorded one, and b, which has none, is recent
    // because it was sent two seconds after noon and is asked about at four.
    QCOMPARE(filtered.unchanged + filtered.recent, 2);
    QVERIFY(second.claim(kEndpoint, received + unanswered, "run-2", at(5).addSecs(4), &claimed,
                         &elsewhere));
    // claim() looks at claims and not at sent records: it hands out a and b although filter() has
    // just left them out. A run therefore has to filter first and claim what remains.
    QCOMPARE(claimed.size(), 3);
    QCOMPARE(elsewhere, 0);

    // A run settles only its own claims: run-1 answering late takes nothing of run-2's.
    QVERIFY(first.settleClaims(kEndpoint, kHost, unanswered, "run-1", 0, at(5).addSecs(5)));
    // Run-2 holds all three URLs by now. Settling c in the name of run-1 finds no claim of that
    // run and leaves the count at three.
    QCOMPARE(read("SELECT count(*) FROM claims WHERE run_id = 'run-2'").toInt(), 3);
}

void tst_SubmissionHistory::newServerDatabase()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    {
        SubmissionHistory history(server.location());
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.isServer());
        QCOMPARE(history.failure(), SubmissionHistory::Failure::None);
    }
    // A server database has no user_version as an SQLite file does, so the version is kept in a
    // table, which has to hold exactly one row.
    QCOMPARE(server.peek("SELECT version FROM quorvel_schema").toInt(),
             SubmissionHistory::kSchemaVersion);
    QCOMPARE(server.peek("SELECT count(*) FROM quorvel_schema").toInt(), 1);
    // Times are ms since the epoch, past what 32 bits hold.
    QCOMPARE(server
                 .peek("SELECT data_type FROM information_schema.columns"
                       " WHERE table_name = 'sent_urls' AND column_name = 'sent_at'")
                 .toString(),
             QStringLiteral("bigint"));
    // Opened again, nothing is made twice.
    SubmissionHistory again(server.location());
    // Opening a finished history has to leave it alone; a second row in quorvel_schema would make
    // the version ambiguous.
    QVERIFY2(again.isOpen(), qPrintable(again.error()));
    QCOMPARE(server.peek("SELECT count(*) FROM quorvel_schema").toInt(), 1);
}

// Goes through the records kept for Google: the path of the key file, inspections of single URLs
// and the number of inspections on each day. The last part checks announcedSince(), which reads
// the records of sent URLs.
void tst_SubmissionHistory::googleRecords()
{
    SubmissionHistory history(where());
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    const QString property = QStringLiteral("sc-domain:example.org");
    QVERIFY(history.setGoogleKeyPath("https://www.example.org", "/keys/a.json", at(5)));
    // The second path replaces the first, and the lookup below finds it although the host is
    // written in other letter cases.
    QVERIFY(history.setGoogleKeyPath("https://www.example.org", "/keys/b.json", at(6)));
    QCOMPARE(history.googleKeyPath("https://WWW.example.org"), QStringLiteral("/keys/b.json"));

    SubmissionHistory::InspectionRecord record;
    record.url = QStringLiteral("https://www.example.org/a");
    record.verdict = QStringLiteral("PASS");
    record.inspectedAt = at(5, 10);
    QVERIFY(history.recordInspection(property, record));
    record.inspectedAt = at(5, 11);
    QVERIFY(history.recordInspection(property, record));
    // Two inspections of one URL were recorded an hour apart, and the later one counts. A URL that
    // was never inspected gives an invalid time, not an error.
    QCOMPARE(history.lastInspection(property, record.url), at(5, 11));
    QCOMPARE(history.lastInspection(property, "https://www.example.org/b"), QDateTime());

    QCOMPARE(history.inspectionsUsed(property, QDate(2026, 12, 5)), 0);
    QVERIFY(history.countInspection(property, QDate(2026, 12, 5)));
    QVERIFY(history.countInspection(property, QDate(2026, 12, 5)));
    QVERIFY(history.countInspection(property, QDate(2026, 12, 6)));
    // The count is kept apart by day: two on December 5, while the one on December 6 is not added.
    QCOMPARE(history.inspectionsUsed(property, QDate(2026, 12, 5)), 2);

    QVERIFY(history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/b", {} } }, 200,
                                at(5, 9)));
    QVERIFY(history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/a", {} } }, 200,
                                at(5, 10)));
    QVERIFY(history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/c", {} } }, 400,
                                at(5, 11)));
    // The starting time is included, since b was sent exactly at 9:00. The order is that of
    // sending, so b comes before a, and c is missing because status 400 means it was not received.
    QCOMPARE(history.announcedSince(kHost, at(5, 9)),
             QStringList({ "https://www.example.org/b", "https://www.example.org/a" }));
    QVERIFY2(history.error().isEmpty(), qPrintable(history.error()));
}

void tst_SubmissionHistory::anotherProgramsServerTablesAreLeftAlone()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    // A table of another program that happens to bear a name of Quorvel's.
    QVERIFY(server.exec("CREATE TABLE sent_urls (id INTEGER, note TEXT)"));
    QVERIFY(server.exec("CREATE TABLE customers (name TEXT)"));
    // Joins the table names in sorted order into one text, so that a single comparison shows that
    // no table was added or removed.
    const QString tables = QStringLiteral("SELECT string_agg(tablename, ',' ORDER BY tablename)"
                                          " FROM pg_tables WHERE schemaname = 'public'");
    QCOMPARE(server.peek(tables).toString(), QStringLiteral("customers,sent_urls"));
    SubmissionHistory history(server.location());
    QVERIFY(!history.isOpen());
    QVERIFY2(history.error().contains(QLatin1String("is not a Quorvel history")),
             qPrintable(history.error()));
    // The message names the table in the way, so the user can tell what the database is being used
    // for.
    QVERIFY2(history.error().contains(QLatin1String("sent_urls")), qPrintable(history.error()));
    QCOMPARE(history.failure(), SubmissionHistory::Failure::Other);
    QCOMPARE(server.peek(tables).toString(), QStringLiteral("customers,sent_urls"));

    // Tables of other names are no reason to refuse: a shared database may hold them.
    TestPostgres shared;
    QVERIFY(shared.exec("CREATE TABLE customers (name TEXT)"));
    SubmissionHistory beside(shared.location());
    QVERIFY2(beside.isOpen(), qPrintable(beside.error()));
}

void tst_SubmissionHistory::serverProblems_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("address"); // "socket": the test server; else a text to parse
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("says");

    // %2F is an encoded slash, so the host part is the path of a folder and libpq looks for a Unix
    // socket there.
    QTest::newRow("no server on the socket")
        << "postgres"
        << "postgresql://postgres@%2Fnonexistent%2Fquorvel-test/x"
        << int(SubmissionHistory::Failure::Unreachable) << "cannot be reached";
    QTest::newRow("nothing listening on the port")
        << "postgres"
        << "postgresql://postgres@127.0.0.1:1/x" << int(SubmissionHistory::Failure::Unreachable)
        << "cannot be reached";
    QTest::newRow("login refused")
        << TestPostgres::kRefusedUser << "socket" << int(SubmissionHistory::Failure::Refused)
        << "refused the connection";
    QTest::newRow("no password given")
        << TestPostgres::kPasswordUser << "socket" << int(SubmissionHistory::Failure::Refused)
        << "refused the connection";
    // Besides "socket" and an address to parse there is this third word: the test then goes to the
    // test server but asks for a database that does not exist there.
    QTest::newRow("no such database")
        << "postgres"
        << "missing" << int(SubmissionHistory::Failure::Refused) << "refused the connection";
    // This user gets in but may not create tables. The failure is still Refused, as with a
    // rejected login, and only the message tells the two apart.
    QTest::newRow("may not make the tables")
        << TestPostgres::kReaderUser << "socket" << int(SubmissionHistory::Failure::Refused)
        << "may not be created";
}

void tst_SubmissionHistory::serverProblems()
{
    QFETCH(QString, user);
    QFETCH(QString, address);
    QFETCH(int, failure);
    QFETCH(QString, says);
    // libpq takes a password from this variable by itself. One set in the tester's environment
    // would be sent along and could change how the row without a password ends.
    qunsetenv("PGPASSWORD");

    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    HistoryLocation location = server.location(user);
    if (address == QLatin1String("missing")) {
        location.database = QStringLiteral("no_such_database");
    } else if (address != QLatin1String("socket")) {
        QString error;
        QVERIFY2(HistoryLocation::parse(address, location, error), qPrintable(error));
    }
    SubmissionHistory history(location);
    QVERIFY(!history.isOpen());
    // The enum travels through the data table as an int, so it is compared as one.
    QCOMPARE(int(history.failure()), failure);
    QVERIFY2(history.error().contains(says), qPrintable(history.error()));
    // Every message has to name the history it is about, in the same form that location.text()
    // gives.
    QVERIFY2(history.error().contains(location.text()), qPrintable(history.error()));
    // Nothing was made where it was refused.
    QCOMPARE(server.peek("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").toInt(), 0);
}

void tst_SubmissionHistory::passwordFromTheEnvironment()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    // Set up before the variable is, so that a failed check cannot leave the password in the
    // environment for later tests.
    const auto restore = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
    qputenv("PGPASSWORD", TestPostgres::kPassword);
    SubmissionHistory history(server.location(TestPostgres::kPasswordUser));
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QVERIFY(history.setKeyForHost(kHost, "abcdefgh", at(5)));
    // The text of the location appears in messages, so the password must not be part of it.
    QVERIFY(!history.location().text().contains(QLatin1String(TestPostgres::kPassword)));

    qputenv("PGPASSWORD", "wrong-password");
    // A new history makes a new connection and reads the variable again; the one above stays
    // connected with the right password.
    SubmissionHistory refused(server.location(TestPostgres::kPasswordUser));
    QCOMPARE(refused.failure(), SubmissionHistory::Failure::Refused);
    QVERIFY(!refused.error().contains(QLatin1String("wrong-password")));
}

// A server that takes the connection and never answers holds the question until libpq's
// connect timeout. The window must keep drawing itself meanwhile: its event loop turns, here
// seen by a timer that ticks while the history is being opened.
void tst_SubmissionHistory::silentServerLeavesTheEventLoopTurning()
{
    // Listening is enough for the system to complete a connection. Nothing here ever reads from it
    // or replies, so the client goes on waiting for the first answer.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const HistoryLocation location = TestPostgres::loopback(silent.serverPort());
    int ticks = 0;
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticking.start(50);

    // The constructor returns only once the question has ended. The test itself runs no event loop
    // meanwhile, so any tick counted below came from a loop that turned inside the constructor.
    SubmissionHistory history(location);
    QVERIFY(!history.isOpen());
    QCOMPARE(history.failure(), SubmissionHistory::Failure::Unreachable);
    QVERIFY2(history.error().contains(QLatin1String("cannot be reached")),
             qPrintable(history.error()));
    QVERIFY2(ticks > 0, "the event loop stood still while the server was asked");
}

void tst_SubmissionHistory::windowOpensAServerWithoutWaiting_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("a server answers") << true;
    QTest::newRow("nothing listens") << false;
}

// The window's pages open a server history without waiting for it: the server is asked on a
// thread of its own and the history comes with finished(). A file needs no such wait.
void tst_SubmissionHistory::windowOpensAServerWithoutWaiting()
{
    QFETCH(bool, answers);
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    // loopback(1) names a port on which no server is expected to listen, so the refusal comes
    // quickly.
    const HistoryLocation location = answers ? server.location() : TestPostgres::loopback(1);
    HistoryOpening opening;
    // The spy is in place before the question is asked, so the signal cannot be missed however
    // fast the answer is.
    QSignalSpy finished(&opening, &HistoryOpening::finished);
    // For a server open() returns a null pointer, which means that the history will come later, to
    // be fetched with take() after finished().
    QVERIFY(!opening.open(location));
    QVERIFY(opening.isWaiting());
    QCOMPARE(opening.waitingFor(), location.text());
    QVERIFY(finished.wait(20000));
    QVERIFY(!opening.isWaiting());
    const std::unique_ptr<SubmissionHistory> history = opening.take();
    // A history comes back even when the server could not be reached. It is then not open, and its
    // failure() says why.
    QVERIFY(history);
    QCOMPARE(history->isOpen(), answers);
    QCOMPARE(history->failure(), answers ? SubmissionHistory::Failure::None
                                         : SubmissionHistory::Failure::Unreachable);
    if (answers)
        QVERIFY(history->setKeyForHost(kHost, "abcdefgh", at(5)));

    // The same object returns a file's history directly, so a caller has to handle both ways: a
    // pointer at once, or null and a signal later.
    const std::unique_ptr<SubmissionHistory> file =
        opening.open(HistoryLocation::sqliteFile(m_path));
    QVERIFY(file && file->isOpen());
    QVERIFY(!opening.isWaiting());
}

// A page that changes its history while a server is asked forgets that question: only the
// answer of the last one counts, whichever comes first.
void tst_SubmissionHistory::anAbandonedQuestionsAnswerIsDropped()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    const HistoryLocation nobody = TestPostgres::loopback(1);
    HistoryOpening opening;
    QSignalSpy finished(&opening, &HistoryOpening::finished);
    QVERIFY(!opening.open(nobody));
    // msleep() runs no event loop, so the first answer stays in the queue while the second
    // question is asked. This is the hard case: the old answer is there already and must be
    // recognised as out of date when it is delivered.
    QThread::msleep(200); // the refusal is in, and its answer posted, before the next question
    QVERIFY(!opening.open(server.location()));
    QVERIFY(finished.wait(20000));
    const std::unique_ptr<SubmissionHistory> history = opening.take();
    QVERIFY2(history && history->isOpen(), history ? qPrintable(history->error()) : "none");
    QCOMPARE(history->location(), server.location());
    // Gives a stray second signal time to arrive before the signals are counted.
    QTest::qWait(300);
    QCOMPARE(finished.size(), 1);

    // Abandoned outright: no answer at all.
    QVERIFY(!opening.open(nobody));
    opening.abandon();
    QVERIFY(!opening.isWaiting());
    // wait() returns false only after the full second has passed without a signal, and take() then
    // has nothing to give.
    QVERIFY(!finished.wait(1000));
    QVERIFY(!opening.take());
}

// Machines that share a history may run older copies of the program. Reading the sent URLs a
// page at a time needs a number on each row, which is added to a history an older copy made
// without changing the history's version: an older copy would refuse a newer version, and it
// goes on writing rows that get their number by themselves.
void tst_SubmissionHistory::sharedHistoryStaysUsableByOlderCopies()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    {
        SubmissionHistory made(server.location());
        QVERIFY2(made.isOpen(), qPrintable(made.error()));
    }
    // As an older copy makes it: no number on the rows.
    QVERIFY(server.exec("ALTER TABLE sent_urls DROP COLUMN id"));
    QVERIFY(server.exec("INSERT INTO sent_urls (url, host, endpoint, status, sent_at)"
                        " VALUES ('https://www.example.org/a', 'www.example.org', 'e', 200, 1)"));

    // Opening this history adds the column again and numbers the row that is already there, as the
    // checks below show.
    SubmissionHistory history(server.location());
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QCOMPARE(server.peek("SELECT version FROM quorvel_schema").toInt(),
             SubmissionHistory::kSchemaVersion);
    QCOMPARE(SubmissionHistory::kSchemaVersion, 3); // what the copies of the last release read
    QCOMPARE(server.peek("SELECT count(*) FROM sent_urls WHERE id IS NOT NULL").toInt(), 1);
    QCOMPARE(server.peek("SELECT count(*) FROM pg_indexes WHERE tablename = 'sent_urls'"
                         " AND indexname = 'sent_urls_by_sent_at'")
                 .toInt(),
             1);
    // An older copy's insert, which names no number, still goes in, and gets one.
    QVERIFY(server.exec("INSERT INTO sent_urls (url, host, endpoint, status, sent_at)"
                        " VALUES ('https://www.example.org/b', 'www.example.org', 'e', 200, 2)"));
    // Two different numbers for two rows: the one filled in for the old row does not clash with
    // the one the database gave to the new row.
    QCOMPARE(server.peek("SELECT count(DISTINCT id) FROM sent_urls").toInt(), 2);
}

void tst_SubmissionHistory::commandsWaitLongerForAWritingCopy_data()
{
    QTest::addColumn<int>("waitSeconds");
    QTest::addColumn<bool>("claims");
    // The lock is held for three seconds. A wait of two seconds ends before it is released and one
    // of ten well after, so the outcome does not hang on small delays.
    QTest::newRow("the window's wait") << 2 << false;
    QTest::newRow("a command's wait") << 10 << true;
}

// Another copy of the program holds the write lock for three seconds, as a run recording a
// post on a loaded machine may: the window gives up after its short wait, a command waits.
void tst_SubmissionHistory::commandsWaitLongerForAWritingCopy()
{
    QFETCH(int, waitSeconds);
    QFETCH(bool, claims);
    {
        SubmissionHistory made(m_path);
        QVERIFY2(made.isOpen(), qPrintable(made.error()));
    }
    // Tells the test thread that the lock is taken. Without it the claim could be made before the
    // other copy has begun to write, and would succeed in both rows.
    std::atomic<bool> holding { false };
    std::thread writer([this, &holding] {
        const QString name = QStringLiteral("writing-copy");
        {
            // Opened inside the thread because Qt allows a connection to be used only by the
            // thread that created it. The block ends the handle and the query before the
            // connection is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            QSqlQuery lock(db);
            if (db.open() && lock.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                holding = true;
                std::this_thread::sleep_for(std::chrono::seconds(3));
                lock.exec(QStringLiteral("ROLLBACK"));
            }
            holding = true; // also when the lock could not be taken: the test then fails below
        }
        QSqlDatabase::removeDatabase(name);
    });
    // A std::thread that is destroyed before it is joined ends the program, so the guard joins it
    // on a failed check too. It also keeps the flag and the test object alive for as long as the
    // thread uses them.
    const auto joined = qScopeGuard([&writer] { writer.join(); });
    QTRY_VERIFY(holding);
    // The wait is static and applies to the whole process, so it is set before the history is
    // opened, and the guard below puts it back for the tests that follow.
    SubmissionHistory::setBusyWait(std::chrono::seconds(waitSeconds));
    const auto restore =
        qScopeGuard([] { SubmissionHistory::setBusyWait(std::chrono::seconds(2)); });

    SubmissionHistory history(m_path);
    // Opening has to work while the other copy writes, as it only reads a history that is already
    // up to date. The wait matters first in claim().
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QList<AnnouncedUrl> claimed;
    int elsewhere = 0;
    QCOMPARE(history.claim(kEndpoint, { { QStringLiteral("https://www.example.org/a"), {} } },
                           QStringLiteral("run"), at(5), &claimed, &elsewhere),
             claims);
    // A claim that failed hands out nothing, so a caller that looked only at the list would still
    // post no URL.
    QCOMPARE(claimed.size(), claims ? 1 : 0);
}

// No windows are needed, but an event loop is: the timers, the queued answers and the signal spies
// above depend on the application object that this macro creates.
QTEST_GUILESS_MAIN(tst_SubmissionHistory)
#include "tst_submissionhistory.moc"
