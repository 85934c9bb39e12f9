#include "history/SubmissionHistory.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
const QString kOther = QStringLiteral("https://www.bing.com/indexnow");
const QString kHost = QStringLiteral("www.example.org");

QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::UTC);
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

class tst_SubmissionHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newDatabase();
    void pathBesideProfiles();
    void keysPerHost();
    void rules_data();
    void rules();
    void onlyReceivedPostsCount();
    void endpointsAreApart();
    void textIsBoundNotRun();
    void damagedFile();
    void newerSchema();
    void olderSchemaIsBroughtUp();
    void twoAtOnce();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

void tst_SubmissionHistory::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = QDir(m_folder->path()).filePath(QStringLiteral("quorvel.sqlite"));
}

void tst_SubmissionHistory::newDatabase()
{
    {
        SubmissionHistory history(m_path);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.error().isEmpty());
    }
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), SubmissionHistory::kSchemaVersion);
    QCOMPARE(peek(m_path, "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    QCOMPARE(peek(m_path,
                  "SELECT count(*) FROM sqlite_master WHERE type = 'index'"
                  " AND name = 'sent_urls_by_endpoint_url'")
                 .toInt(),
             1);
}

void tst_SubmissionHistory::pathBesideProfiles()
{
    QCOMPARE(SubmissionHistory::filePathBeside("/home/me/.local/share/quorvel/profiles.txt"),
             QStringLiteral("/home/me/.local/share/quorvel/quorvel.sqlite"));
}

void tst_SubmissionHistory::keysPerHost()
{
    {
        SubmissionHistory history(m_path);
        QCOMPARE(history.keyForHost(kHost), QString());
        QVERIFY(history.setKeyForHost(kHost, "first-key-1", at(1)));
        QVERIFY(history.setKeyForHost("other.example", "other-key-1", at(1)));
        QVERIFY(history.setKeyForHost(kHost, "second-key-2", at(2)));
    }
    SubmissionHistory reopened(m_path);
    QCOMPARE(reopened.keyForHost(kHost), QStringLiteral("second-key-2"));
    QCOMPARE(reopened.keyForHost("WWW.EXAMPLE.ORG"), QStringLiteral("second-key-2"));
    QCOMPARE(reopened.keyForHost("other.example"), QStringLiteral("other-key-1"));
}

void tst_SubmissionHistory::rules_data()
{
    QTest::addColumn<QDateTime>("lastmodThen");
    QTest::addColumn<QDateTime>("sentAt");
    QTest::addColumn<QDateTime>("lastmodNow");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("sendAgain");
    QTest::addColumn<QString>("expected"); // "send", "unchanged" or "recent"

    const QDateTime none;
    QTest::newRow("lastmod older than the send")
        << at(1) << at(5) << at(1) << at(6) << false << "unchanged";
    QTest::newRow("lastmod same, long ago")
        << at(1) << at(5) << at(1) << at(12) << false << "unchanged";
    QTest::newRow("lastmod newer than the send")
        << at(1) << at(5) << at(5, 13) << at(6) << false << "send";
    QTest::newRow("lastmod moved, still before the send")
        << at(1) << at(5) << at(3) << at(6) << false << "send";
    QTest::newRow("lastmod new, none then")
        << none << at(5) << at(4) << at(6) << false << "unchanged";
    QTest::newRow("no lastmod, 23 hours")
        << none << at(5, 12) << none << at(6, 11) << false << "recent";
    QTest::newRow("no lastmod, 25 hours")
        << none << at(5, 12) << none << at(6, 13) << false << "send";
    QTest::newRow("lastmod gone, 1 hour")
        << at(1) << at(5, 12) << none << at(5, 13) << false << "recent";
    QTest::newRow("send again") << at(1) << at(5) << at(1) << at(6) << true << "send";
    QTest::newRow("send again, recent") << none << at(5, 12) << none << at(5, 13) << true << "send";
}

void tst_SubmissionHistory::rules()
{
    QFETCH(QDateTime, lastmodThen);
    QFETCH(QDateTime, sentAt);
    QFETCH(QDateTime, lastmodNow);
    QFETCH(QDateTime, now);
    QFETCH(bool, sendAgain);
    QFETCH(QString, expected);

    SubmissionHistory history(m_path);
    const QString url = QStringLiteral("https://www.example.org/page");
    QVERIFY(history.recordBatch(kEndpoint, kHost, { { url, lastmodThen } }, 200, sentAt));

    const QList<AnnouncedUrl> urls = { { url, lastmodNow },
                                       { "https://www.example.org/new", lastmodNow } };
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, urls, now, sendAgain);
    QVERIFY(filtered.error.isEmpty());
    QCOMPARE(filtered.toSend.size() + filtered.unchanged + filtered.recent, 2);
    QCOMPARE(filtered.toSend.last().url, QStringLiteral("https://www.example.org/new"));
    QCOMPARE(filtered.toSend.first().url == url, expected == QLatin1String("send"));
    QCOMPARE(filtered.unchanged, expected == QLatin1String("unchanged") ? 1 : 0);
    QCOMPARE(filtered.recent, expected == QLatin1String("recent") ? 1 : 0);
}

void tst_SubmissionHistory::onlyReceivedPostsCount()
{
    SubmissionHistory history(m_path);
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
    QCOMPARE(peek(m_path, "SELECT count(*) FROM sent_urls").toInt(), 4);
}

void tst_SubmissionHistory::endpointsAreApart()
{
    SubmissionHistory history(m_path);
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    QVERIFY(history.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    QCOMPARE(history.filter(kEndpoint, urls, at(5, 13), false).toSend.size(), 0);
    QCOMPARE(history.filter(kOther, urls, at(5, 13), false).toSend, urls);
}

void tst_SubmissionHistory::textIsBoundNotRun()
{
    SubmissionHistory history(m_path);
    const QString hostile = QStringLiteral("https://www.example.org/a');DROP TABLE sent_urls;--");
    const QList<AnnouncedUrl> urls = { { hostile, {} } };
    QVERIFY(history.recordBatch(kEndpoint, "x'; DELETE FROM host_keys;--", urls, 200, at(5)));
    QVERIFY(history.setKeyForHost("h' OR '1'='1", "abcdefgh", at(5)));
    QCOMPARE(history.keyForHost("other"), QString());
    QCOMPARE(history.filter(kEndpoint, urls, at(5, 13), false).recent, 1);
    QCOMPARE(peek(m_path, "SELECT url FROM sent_urls").toString(), hostile);
}

void tst_SubmissionHistory::damagedFile()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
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
        SubmissionHistory history(m_path);
        QVERIFY(history.isOpen());
    }
    QVERIFY(peek(m_path, "PRAGMA user_version = 99").isNull());
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), 99);
    SubmissionHistory history(m_path);
    QVERIFY(!history.isOpen());
    QVERIFY2(history.error().contains(QLatin1String("newer")), qPrintable(history.error()));
}

void tst_SubmissionHistory::olderSchemaIsBroughtUp()
{
    // An empty database of version 0 (as an earlier crash before the first step leaves it).
    QVERIFY(peek(m_path, "CREATE TABLE unrelated (x)").isNull());
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), 0);
    SubmissionHistory history(m_path);
    QVERIFY2(history.isOpen(), qPrintable(history.error()));
    QVERIFY(
        history.recordBatch(kEndpoint, kHost, { { "https://www.example.org/a", {} } }, 200, at(5)));
    QCOMPARE(peek(m_path, "PRAGMA user_version").toInt(), SubmissionHistory::kSchemaVersion);
}

void tst_SubmissionHistory::twoAtOnce()
{
    // Each instance has its own connection, so two on one file (or two files) do not meet.
    SubmissionHistory first(m_path);
    SubmissionHistory second(m_path);
    QVERIFY(first.isOpen());
    QVERIFY(second.isOpen());
    const QList<AnnouncedUrl> urls = { { "https://www.example.org/a", {} } };
    QVERIFY(first.recordBatch(kEndpoint, kHost, urls, 200, at(5)));
    QCOMPARE(second.filter(kEndpoint, urls, at(5, 13), false).recent, 1);
}

QTEST_GUILESS_MAIN(tst_SubmissionHistory)
#include "tst_submissionhistory.moc"
