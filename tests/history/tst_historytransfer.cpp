/*
 * Checks that a submission history survives export and import unchanged, in JSON Lines and in CSV.
 * A source database is filled with awkward rows, exported into memory and imported into a second
 * database, and both are then flattened to sorted text for comparison. Each test run starts with a
 * fresh source and target, opened before it and deleted after it. Other tests merge a file into a
 * history that already holds data, or feed in damaged records and unsuitable paths, which must be
 * refused with a precise message.
 */
#include "history/HistoryExchange.h"
#include "history/HistoryTransfer.h"
#include "history/SubmissionHistory.h"
#include "support/TestPostgres.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using Format = HistoryExchange::Format;

namespace {

// Both endpoints receive some of the same addresses in populate(), so a copy that mixed up
// endpoints would differ from the original.
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
const QString kOther = QStringLiteral("https://www.bing.com/indexnow");
const QString kHost = QStringLiteral("www.example.org");
// The argument of exportSite(). Its host is kHost, so rows of blog.example.org fall outside it.
const QUrl kSite(QStringLiteral("https://www.example.org"));

// Month, minute and second are fixed: at(5, 9, 123) is 2026-12-05T09:00:07.123Z. Many test times
// differ only in milliseconds, so a format that dropped them would fail the comparison.
QDateTime at(int day, int hour, int ms)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0, 7, ms), Qt::UTC);
}

// Addresses as a hostile or careless sitemap may hold them: every character that CSV quotes or
// a spreadsheet runs, a leading ', a line break, text beyond ASCII.
QList<AnnouncedUrl> awkwardUrls()
{
    // The order matters, because populate() takes slices by index. Some entries have no lastmod
    // and some have one, so both the null and the set form go through the file.
    return {
        { QStringLiteral("https://www.example.org/a,b"), {} },
        { QStringLiteral("https://www.example.org/\"quoted\"\nsecond line"), at(1, 10, 1) },
        { QStringLiteral("=HYPERLINK(\"http://evil.example\")"), {} },
        { QStringLiteral("'already quoted"), at(2, 0, 999) },
        { QStringLiteral("-1"), {} },
        { QStringLiteral("@sum"), {} },
        { QStringLiteral("\ttab\r\nand CRLF"), {} },
        { QStringLiteral("https://www.example.org/Zürich ü"), at(3, 23, 0) },
    };
}

// The rows that belong to www.example.org; with `neighbours`, also rows of another host of the
// same domain, which an export of www.example.org leaves out.
void populate(SubmissionHistory &history, bool neighbours)
{
    // QVERIFY leaves the enclosing function with a plain return, so this helper has to return
    // void.
    const QList<AnnouncedUrl> urls = awkwardUrls();
    // The first batch covers all eight addresses, the second indexes 0 to 2 at the other endpoint,
    // the third indexes 2 to 7 at the first endpoint again, sixteen hours later and with another
    // status. Index 2 is therefore in all three.
    QVERIFY(history.recordBatch(kEndpoint, kHost, urls, 200, at(5, 9, 123)));
    QVERIFY(history.recordBatch(kOther, kHost, urls.mid(0, 3), 429, at(5, 9, 124)));
    QVERIFY(history.recordBatch(kEndpoint, kHost, urls.mid(2), 422, at(6, 1, 5)));
    QVERIFY(history.setKeyForHost(kHost, QStringLiteral("0123456789abcdef"), at(4, 8, 42)));
    // The path holds a comma, a space and quotes, so the key path column needs CSV quoting just as
    // the addresses do.
    QVERIFY(history.setGoogleKeyPath(QStringLiteral("https://www.example.org"),
                                     QStringLiteral("/home/me/keys/a,b \"k\".json"), at(4, 9, 1)));
    // This inspection has every value set; the next one leaves coverage, last crawl and canonical
    // null, to show that absent values stay absent.
    QVERIFY(history.recordInspection(QStringLiteral("https://www.example.org/"),
                                     { QStringLiteral("https://www.example.org/a,b"),
                                       QStringLiteral("PASS"),
                                       QStringLiteral("Submitted and indexed"), at(2, 3, 4),
                                       QStringLiteral("https://www.example.org/a"), at(7, 1, 2) }));
    QVERIFY(history.recordInspection(QStringLiteral("sc-domain:example.org"),
                                     { QStringLiteral("https://www.example.org/new"),
                                       QStringLiteral("NEUTRAL"),
                                       QString(),
                                       {},
                                       QString(),
                                       at(7, 1, 3) }));
    // Three calls for one property and day add up to a count of 3, the number
    // importKeepsTheLaterKeyAndTheLargerCount() relies on.
    for (int i = 0; i < 3; ++i)
        QVERIFY(
            history.countInspection(QStringLiteral("sc-domain:example.org"), QDate(2026, 12, 7)));
    QVERIFY(
        history.countInspection(QStringLiteral("https://www.example.org/"), QDate(2026, 12, 8)));
    if (!neighbours)
        return;
    QVERIFY(history.recordBatch(kEndpoint, QStringLiteral("blog.example.org"),
                                { { QStringLiteral("https://blog.example.org/"), {} } }, 200,
                                at(5, 9, 125)));
    QVERIFY(history.setKeyForHost(QStringLiteral("blog.example.org"),
                                  QStringLiteral("fedcba9876543210"), at(4, 8, 43)));
    QVERIFY(history.setGoogleKeyPath(QStringLiteral("https://blog.example.org"),
                                     QStringLiteral("/home/me/keys/blog.json"), at(4, 9, 2)));
    QVERIFY(history.recordInspection(QStringLiteral("sc-domain:example.org"),
                                     { QStringLiteral("https://blog.example.org/p"),
                                       QStringLiteral("PASS"),
                                       QString(),
                                       {},
                                       QString(),
                                       at(7, 1, 4) }));
    QVERIFY(
        history.countInspection(QStringLiteral("https://blog.example.org/"), QDate(2026, 12, 7)));
}

// Every row of every table the history keeps, with NULL told apart from an empty text and the
// stored numbers as they are, sorted.
QStringList dump(SubmissionHistory &history)
{
    // The table name becomes the first cell, so equal rows of different tables stay distinct.
    // There is one entry per row, which lets the tests compare the size of the list with the
    // number of rows added.
    QStringList rows;
    for (const char *table :
         { "sent_urls", "host_keys", "google_key_paths", "google_inspections", "google_quota" }) {
        QSqlQuery query(history.database());
        if (!query.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))))
            return { query.lastError().text() };
        while (query.next()) {
            QStringList cells { QLatin1String(table) };
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant value = query.value(i);
                cells.append(value.isNull() ? QStringLiteral("<NULL>") : value.toString());
            }
            // U+001F occurs in none of the test data, while commas, tabs and line breaks do;
            // joining with one of those could make two different rows look alike.
            rows.append(cells.join(QChar(0x1f)));
        }
    }
    // The SELECT has no ORDER BY, so the database may return rows in any order. Without sorting,
    // equal histories could compare as different.
    rows.sort();
    return rows;
}

QByteArray exported(SubmissionHistory &history, Format format)
{
    // The export arrives in pieces through the callback, which appends each one and reports
    // success by returning true.
    QByteArray bytes;
    const HistoryTransfer::Exported result = HistoryTransfer::exportSite(
        history, kSite, format, [&bytes](const QByteArray &piece, QString *) {
            bytes += piece;
            return true;
        });
    // A function that returns a value cannot use QVERIFY, so a failure is only logged here and the
    // bytes collected so far are returned.
    if (!result.ok)
        qWarning() << result.error;
    return bytes;
}

HistoryTransfer::Imported imported(SubmissionHistory &history, const QByteArray &bytes)
{
    // setData() has no effect on an open QBuffer, so the bytes must be set before open(). The name
    // "the file" is what the error messages start from, as in "the file: it is empty".
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return HistoryTransfer::importFrom(history, buffer, QStringLiteral("the file"));
}

const QByteArray kJsonHeader = "{\"format\":\"quorvel-history\",\"version\":1}\n";
// Seventeen columns shared by all record kinds; a record leaves the cells that are not its own
// empty.
const QByteArray kCsvHeader = "record,host,site,property,url,endpoint,status,time,lastmod,key,"
                              "keyPath,verdict,coverage,lastCrawl,canonical,day,used\r\n";
const QByteArray kGoodJson =
    "{\"record\":\"sent\",\"host\":\"www.example.org\",\"url\":\"https://www.example.org/\","
    "\"endpoint\":\"https://api.indexnow.org/indexnow\",\"status\":200,"
    "\"time\":\"2026-12-15T17:20:03.123Z\",\"lastmod\":null}\n";
// The nine commas after the time leave the last nine cells, lastmod to used, empty and bring the
// record to 17 cells.
const QByteArray kGoodCsv = "sent,www.example.org,,,https://www.example.org/,"
                            "https://api.indexnow.org/indexnow,200,2026-12-15T17:20:03.123Z,,,,,,,"
                            ",,\r\n";

} // namespace

// Qt Test calls init() before and cleanup() after every test function, and for a data-driven one
// around every row of its data.
class tst_HistoryTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The file names are the same in every run, so these start empty only because cleanup()
        // has deleted their predecessors.
        m_from = std::make_unique<SubmissionHistory>(m_dir.filePath(QStringLiteral("from.sqlite")));
        m_to = std::make_unique<SubmissionHistory>(m_dir.filePath(QStringLiteral("to.sqlite")));
        QVERIFY2(m_from->isOpen(), qPrintable(m_from->error()));
        QVERIFY2(m_to->isOpen(), qPrintable(m_to->error()));
    }
    void cleanup()
    {
        // Both histories are closed before their files are removed. QDir::System is needed to list
        // the FIFO that one test creates, since QDir::Files alone covers regular files.
        m_from.reset();
        m_to.reset();
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(m_dir.filePath(name));
    }

    void roundTripKeepsEveryRowOfTheSite_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("JSON Lines") << Format::JsonLines;
        QTest::newRow("CSV") << Format::Csv;
    }
    void roundTripKeepsEveryRowOfTheSite()
    {
        QFETCH(Format, format);
        // The source also holds the neighbour's rows and the expected history does not, so the
        // comparison below fails both when a row is lost and when a foreign one slips in.
        populate(*m_from, true);
        SubmissionHistory expected(m_dir.filePath(QStringLiteral("expected.sqlite")));
        populate(expected, false);

        const QByteArray file = exported(*m_from, format);
        QVERIFY(!file.isEmpty());
        const HistoryTransfer::Imported first = imported(*m_to, file);
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(dump(*m_to), dump(expected));
        QCOMPARE(first.added, qint64(dump(expected).size()));
        QCOMPARE(first.present, qint64(0));
        // The copy exports byte for byte what the original did.
        QCOMPARE(exported(*m_to, format), file);

        // Imported again, nothing is added twice.
        const HistoryTransfer::Imported again = imported(*m_to, file);
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.added, qint64(0));
        QCOMPARE(again.present, first.added);
        QCOMPARE(dump(*m_to), dump(expected));
    }

    // The way a team moves to a shared history and back: the file's rows go to the server and
    // come back whole, and the server exports byte for byte what the file did.
    void roundTripThroughServerKeepsEveryRow_data() { roundTripKeepsEveryRowOfTheSite_data(); }
    void roundTripThroughServerKeepsEveryRow()
    {
        QFETCH(Format, format);
        // Declared before the history that connects to it, so the server is destroyed after that
        // connection is gone.
        TestPostgres server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        SubmissionHistory shared(server.location());
        QVERIFY2(shared.isOpen(), qPrintable(shared.error()));
        populate(*m_from, false);

        const QByteArray file = exported(*m_from, format);
        const HistoryTransfer::Imported toServer = imported(shared, file);
        QVERIFY2(toServer.ok, qPrintable(toServer.error));
        // Without neighbours, every row of the source belongs to the site, so the number added
        // must equal the whole dump.
        QCOMPARE(toServer.added, qint64(dump(*m_from).size()));
        QCOMPARE(exported(shared, format), file);

        const HistoryTransfer::Imported back = imported(*m_to, exported(shared, format));
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(dump(*m_to), dump(*m_from));
    }

    // The copy behaves as the original: what an engine received is still left out.
    void importedHistoryLeavesOutWhatWasReceived()
    {
        populate(*m_from, false);
        QVERIFY(imported(*m_to, exported(*m_from, Format::Csv)).ok);
        const QList<AnnouncedUrl> urls = awkwardUrls();
        const SubmissionHistory::Filtered fromOriginal =
            m_from->filter(kEndpoint, urls, at(6, 2, 0), false);
        const SubmissionHistory::Filtered fromCopy =
            m_to->filter(kEndpoint, urls, at(6, 2, 0), false);
        QCOMPARE(fromCopy.toSend, fromOriginal.toSend);
        // Equal toSend lists would also result if both histories sent everything. This sum pins
        // down that all eight addresses are held back, an hour after the last batch.
        QCOMPARE(qsizetype(fromCopy.unchanged + fromCopy.recent), urls.size());
        QCOMPARE(m_to->keyForHost(kHost), QStringLiteral("0123456789abcdef"));
    }

    void importKeepsTheLaterKeyAndTheLargerCount()
    {
        // This key dates from December 10, the one populate() stores from December 4, so the
        // import must leave it in place.
        QVERIFY(m_to->setKeyForHost(kHost, QStringLiteral("newerkey1"), at(10, 0, 0)));
        QVERIFY(m_to->countInspection(QStringLiteral("sc-domain:example.org"), QDate(2026, 12, 7)));
        populate(*m_from, false); // an older key, three inspections that day
        QVERIFY(imported(*m_to, exported(*m_from, Format::JsonLines)).ok);
        QCOMPARE(m_to->keyForHost(kHost), QStringLiteral("newerkey1"));
        // One inspection here and three in the file give 3, not 4: counts are not summed, so
        // importing a file repeatedly cannot inflate them.
        QCOMPARE(m_to->inspectionsUsed(QStringLiteral("sc-domain:example.org"), QDate(2026, 12, 7)),
                 3);

        // The opposite case: a key from December 11 in the file replaces the one from December 10.
        QVERIFY(m_from->setKeyForHost(kHost, QStringLiteral("newestkey"), at(11, 0, 0)));
        QVERIFY(imported(*m_to, exported(*m_from, Format::JsonLines)).ok);
        QCOMPARE(m_to->keyForHost(kHost), QStringLiteral("newestkey"));
    }

    void badFileImportsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << "the file: it is empty";
        QTest::newRow("not an export") << QByteArray("url\nhttps://www.example.org/\n")
                                       << "line 1: not a history export of Quorvel";
        QTest::newRow("newer format")
            << QByteArray("{\"format\":\"quorvel-history\",\"version\":2}\n")
            << "line 1: written by another version";
        // From here on a valid record precedes the bad one, so an import that stored rows as it
        // read them would leave one behind. QByteArray(kGoodJson) makes a copy because replace()
        // changes its object in place.
        QTest::newRow("status as text")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("200", "\"200\"")
            << "line 3: status is not a whole number";
        QTest::newRow("unknown member") << kJsonHeader + kGoodJson
                + QByteArray(kGoodJson).replace("\"lastmod\"", "\"x\":1,\"lastmod\"")
                                        << "line 3: sent has no member \"x\"";
        QTest::newRow("missing lastmod")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace(",\"lastmod\":null", "")
            << "line 3: lastmod is missing";
        QTest::newRow("time without milliseconds")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("03.123Z", "03Z")
            << "line 3: time is not a UTC time";
        // Well formed but not a real date, so checking the pattern of digits is not enough.
        QTest::newRow("February 30")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("12-15T", "02-30T")
            << "line 3: time is not a UTC time";
        // The file holds the six characters of a JSON escape, which is valid JSON; the NUL appears
        // only once the string has been decoded.
        QTest::newRow("NUL in a URL")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("org/\"", "org/\\u0000\"")
            << "line 3: url holds a NUL character";
        QTest::newRow("not UTF-8")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("org/\"", "org/\xff\"")
            << "line 3: not UTF-8";
        QTest::newRow("unknown record")
            << kJsonHeader + kGoodJson + QByteArray(kGoodJson).replace("\"sent\"", "\"drop\"")
            << "line 3: unknown record \"drop\"";
        // One byte over the limit and without a line break, so the reader has to stop by length
        // instead of waiting for the end of the line.
        QTest::newRow("endless line")
            << kJsonHeader + kGoodJson + QByteArray(HistoryExchange::kMaxRecordBytes + 1, 'x')
            << "line 3: the record is longer than 64 KiB";
        QTest::newRow("CSV: quote not closed")
            << kCsvHeader + kGoodCsv + QByteArray("sent,\"www.example.org,\r\n")
            << "line 3: a quoted cell is not closed";
        QTest::newRow("CSV: a cell too few")
            << kCsvHeader + kGoodCsv + QByteArray(kGoodCsv).replace(",,\r\n", ",\r\n")
            << "line 3: 16 cells where a record has 17";
        // The replacement keeps nine commas, so the count of 17 cells is still right. KEY lands in
        // the tenth cell, the key column, which a sent record must leave empty.
        QTest::newRow("CSV: a cell of another record") << kCsvHeader + kGoodCsv
                + QByteArray(kGoodCsv).replace(",,,,,,,,,\r\n", ",,KEY,,,,,,,\r\n")
                                                       << "line 3: sent has no key";
        // A record over two lines: the bad one after it starts on line 5.
        QTest::newRow("CSV: line counted past a line break in quotes") << kCsvHeader + kGoodCsv
                + QByteArray(kGoodCsv).replace("https://www.example.org/,",
                                               "\"https://www.example.org/\n\",")
                + QByteArray(kGoodCsv).replace(",200,",
                                               ",OK,") << "line 5: status is not a whole number";
    }
    void badFileImportsNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // Taken before the import, to be compared with the state after it.
        const QStringList before = dump(*m_to);
        const HistoryTransfer::Imported result = imported(*m_to, bytes);
        QVERIFY(!result.ok);
        QVERIFY(result.badFile);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY2(result.error.endsWith(QLatin1String("nothing was imported.")),
                 qPrintable(result.error));
        QCOMPARE(dump(*m_to), before);
    }

    // Whatever sits at the path, the import answers at once and reads nothing but a regular file.
    void refusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("FIFO") << "fifo"
                              << "it is not a regular file";
        QTest::newRow("device") << "/dev/zero"
                                << "it is not a regular file";
        QTest::newRow("folder") << "folder"
                                << "it is not a regular file";
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("over 2 GiB") << "large"
                                    << "is larger than 2 GiB";
    }
    void refusesWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        // A kind that starts with a slash is used as the path itself; the others name an entry in
        // the temporary directory. For "missing", nothing is created.
        QString path = kind.startsWith(QLatin1Char('/')) ? kind : m_dir.filePath(kind);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(m_dir.path()).mkdir(kind));
        else if (kind == QLatin1String("large")) {
            // The content starts with a valid header, so the size, one byte over the limit, is the
            // only reason to refuse it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(kJsonHeader) > 0);
            QVERIFY(file.resize(HistoryExchange::kMaxFileBytes + 1)); // sparse: no disk used
        }
        // importFile() is called directly, since imported() reads from a buffer and would bypass
        // the checks on the path. The FIFO has no writer, so an ordinary blocking open would hang
        // here.
        const HistoryTransfer::Imported result = HistoryTransfer::importFile(*m_to, path);
        QVERIFY(!result.ok);
        QVERIFY(result.badFile);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        // cleanup() removes files but no folders. For the other kinds this call fails without
        // effect, as rmdir() removes only empty directories.
        QDir(m_dir.path()).rmdir(kind);
    }

private:
    // Declared first and so destroyed last, after the histories whose files lie in it.
    QTemporaryDir m_dir;
    std::unique_ptr<SubmissionHistory> m_from;
    std::unique_ptr<SubmissionHistory> m_to;
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_HistoryTransfer)
#include "tst_historytransfer.moc"
