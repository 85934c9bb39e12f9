#include "history/HistoryCsv.h"
#include "history/HistoryCsvSaving.h"
#include "history/HistoryQuery.h"
#include "history/HistoryTableModel.h"
#include "history/SubmissionHistory.h"
#include "support/TestPostgres.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
const QString kOther = QStringLiteral("https://www.bing.com/indexnow");

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 12, 1), QTime(12, minute), Qt::UTC);
}

QList<AnnouncedUrl> urls(const QStringList &texts)
{
    QList<AnnouncedUrl> list;
    for (const QString &text : texts)
        list.append({ text, {} });
    return list;
}

// The table's rows as it shows them, fetching as a view would.
QList<QStringList> rowsOf(HistoryTableModel &model)
{
    while (model.canFetchMore())
        model.fetchMore();
    QList<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < model.columnCount(); ++column)
            texts.append(model.index(row, column).data().toString());
        rows.append(texts);
    }
    return rows;
}

QString local(int minute)
{
    return at(minute).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// `count` URLs named prefix0, prefix1, ...
QList<AnnouncedUrl> numbered(const QString &prefix, int count)
{
    QList<AnnouncedUrl> list;
    for (int i = 0; i < count; ++i)
        list.append({ QStringLiteral("https://www.example.org/%1%2").arg(prefix).arg(i), {} });
    return list;
}

// The URLs of numbered(prefix, count), last first: the order the table shows one batch in.
QStringList newestFirst(const QString &prefix, int count)
{
    QStringList list;
    for (int i = count - 1; i >= 0; --i)
        list.append(QStringLiteral("https://www.example.org/%1%2").arg(prefix).arg(i));
    return list;
}

QStringList urlColumn(HistoryTableModel &model)
{
    QStringList urls;
    for (const QStringList &row : rowsOf(model))
        urls.append(row.at(HistoryTableModel::UrlColumn));
    return urls;
}

QByteArray csvOf(HistoryTableModel &model)
{
    QByteArray bytes = HistoryCsv::record({ "Time", "Engine", "URL", "Answer" });
    for (const QStringList &row : rowsOf(model))
        bytes += HistoryCsv::record(row);
    return bytes;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The History window's logic: which rows, how they read, and the CSV file, over a history
// written as a run writes it.
class tst_HistoryTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void statements_data();
    void statements();
    void csvFields_data();
    void csvFields();
    void rowsNewestFirstAndFiltered();
    void typedTextIsBoundNotRun();
    void rowsComeAsTheViewScrolls();
    void csvFileHoldsTheFilteredRows();
    void missingOrForeignFileIsNotTouched();
    void pagesFollowOnOverEqualTimes_data() { databases(); }
    void pagesFollowOnOverEqualTimes();
    void modelHoldsOnlyTheFetchedPages_data() { databases(); }
    void modelHoldsOnlyTheFetchedPages();
    void csvInSlicesLeavesTheLoopTurning_data() { databases(); }
    void csvInSlicesLeavesTheLoopTurning();
    void cancelledCsvLeavesNoFile_data();
    void cancelledCsvLeavesNoFile();

private:
    void databases();
    // A history of its own in the database of the current data row, empty.
    HistoryLocation emptyHistory();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    std::unique_ptr<TestPostgres> m_server;
};

void tst_HistoryTable::databases()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

HistoryLocation tst_HistoryTable::emptyHistory()
{
    QFETCH(bool, server);
    if (!server)
        return HistoryLocation::sqliteFile(m_dir->filePath(QStringLiteral("paged.sqlite")));
    m_server = std::make_unique<TestPostgres>();
    if (!m_server->isValid())
        qWarning("%s", qPrintable(m_server->error()));
    return m_server->location();
}

void tst_HistoryTable::init()
{
    m_server.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = m_dir->filePath(QStringLiteral("quorvel.sqlite"));
    SubmissionHistory history(m_file);
    QVERIFY(history.isOpen());
    QVERIFY(history.setKeyForHost(QStringLiteral("www.example.org"), "0123456789abcdef", at(0)));
    QVERIFY(history.setKeyForHost(QStringLiteral("127.0.0.1:8080"), "0123456789abcdef", at(0)));
    QVERIFY(history.recordBatch(kEndpoint, "www.example.org",
                                urls({ "https://www.example.org/a", "https://www.example.org/b" }),
                                200, at(1)));
    QVERIFY(history.recordBatch(kOther, "www.example.org", urls({ "https://www.example.org/a" }),
                                403, at(2)));
    QVERIFY(history.recordBatch(kEndpoint, "127.0.0.1", urls({ "http://127.0.0.1:8080/x" }), 429,
                                at(3)));
    QVERIFY(history.recordBatch(kOther, "127.0.0.1", urls({ "http://127.0.0.1:8080/=cmd" }), 202,
                                at(4)));
}

void tst_HistoryTable::statements_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("values");

    using Answer = HistoryQuery::Answer;
    const QString select = QStringLiteral("SELECT sent_at, endpoint, url, status FROM sent_urls");
    const QString order = QStringLiteral(" ORDER BY rowid DESC");
    QTest::newRow("everything") << QString() << int(Answer::Any) << select + order
                                << QVariantList {};
    QTest::newRow("site") << "WWW.Example.org " << int(Answer::Any)
                          << select + " WHERE host = ?" + order
                          << QVariantList { "www.example.org" };
    QTest::newRow("received") << QString() << int(Answer::Received)
                              << select + " WHERE status IN (200, 202)" + order << QVariantList {};
    QTest::newRow("site, rejected")
        << "www.example.org" << int(Answer::Rejected)
        << select + " WHERE host = ? AND status < 500 AND status NOT IN (200, 202, 429)" + order
        << QVariantList { "www.example.org" };
    QTest::newRow("try again later")
        << QString() << int(Answer::TryLater)
        << select + " WHERE (status = 429 OR status >= 500)" + order << QVariantList {};
    // Whatever is typed ends up a bound value, never in the statement.
    QTest::newRow("quote") << "x' OR '1'='1" << int(Answer::Any)
                           << select + " WHERE host = ?" + order << QVariantList { "x' or '1'='1" };
}

void tst_HistoryTable::statements()
{
    QFETCH(QString, host);
    QFETCH(int, answer);
    QFETCH(QString, statement);
    QFETCH(QVariantList, values);
    const HistoryQuery query { host, HistoryQuery::Answer(answer) };
    QCOMPARE(query.statement(), statement);
    QCOMPARE(query.values(), values);
}

void tst_HistoryTable::csvFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << "https://www.example.org/a"
                           << "https://www.example.org/a";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\nb\"";
    // A spreadsheet would run these as formulas.
    QTest::newRow("=") << "=HYPERLINK(\"http://evil.example\")"
                       << "\"'=HYPERLINK(\"\"http://evil.example\"\")\"";
    QTest::newRow("+") << "+1"
                       << "'+1";
    QTest::newRow("-") << "-2+3"
                       << "'-2+3";
    QTest::newRow("@") << "@SUM(A1)"
                       << "'@SUM(A1)";
    QTest::newRow("tab") << "\t=1"
                         << "'\t=1";
    QTest::newRow("= inside") << "https://x.example/?a=b"
                              << "https://x.example/?a=b";
}

void tst_HistoryTable::csvFields()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(HistoryCsv::field(text), field);
    QCOMPARE(HistoryCsv::record({ text, text }), (field + "," + field + "\r\n").toUtf8());
}

void tst_HistoryTable::rowsNewestFirstAndFiltered()
{
    HistoryTableModel model;
    QString error;
    QVERIFY2(model.open(m_file, &error), qPrintable(error));
    model.setEngineLabels({ { kEndpoint, QStringLiteral("api.indexnow.org") } });
    QCOMPARE(model.sites(), QStringList({ "127.0.0.1", "www.example.org" }));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Answer"));

    QVERIFY(model.setFilter({}));
    QCOMPARE(rowsOf(model),
             QList<QStringList>({
                 { local(4), kOther, "http://127.0.0.1:8080/=cmd", "202 received" },
                 { local(3), "api.indexnow.org", "http://127.0.0.1:8080/x", "429 try again later" },
                 { local(2), kOther, "https://www.example.org/a", "403 rejected" },
                 { local(1), "api.indexnow.org", "https://www.example.org/b", "200 received" },
                 { local(1), "api.indexnow.org", "https://www.example.org/a", "200 received" },
             }));
    // The engine's address stays at hand behind its label.
    QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(), kEndpoint);

    QVERIFY(model.setFilter({ QStringLiteral("www.example.org"), HistoryQuery::Answer::Any }));
    QCOMPARE(rowsOf(model).size(), 3);
    QVERIFY(model.setFilter({ QStringLiteral("www.example.org"), HistoryQuery::Answer::Received }));
    QCOMPARE(rowsOf(model).size(), 2);
    QVERIFY(model.setFilter({ QString(), HistoryQuery::Answer::Rejected }));
    QCOMPARE(rowsOf(model).value(0).value(3), QStringLiteral("403 rejected"));
    QCOMPARE(rowsOf(model).size(), 1);
    QVERIFY(model.setFilter({ QStringLiteral("127.0.0.1"), HistoryQuery::Answer::TryLater }));
    QCOMPARE(rowsOf(model).size(), 1);
    QVERIFY(model.setFilter({ QStringLiteral("nowhere.example"), HistoryQuery::Answer::Any }));
    QCOMPARE(rowsOf(model).size(), 0);
}

void tst_HistoryTable::typedTextIsBoundNotRun()
{
    HistoryTableModel model;
    QVERIFY(model.open(m_file, nullptr));
    for (const QString &typed : { QStringLiteral("x' OR '1'='1"),
                                  QStringLiteral("www.example.org'; DROP TABLE sent_urls; --") }) {
        QVERIFY(model.setFilter({ typed, HistoryQuery::Answer::Any }));
        QCOMPARE(rowsOf(model).size(), 0);
    }
    QVERIFY(model.setFilter({}));
    QCOMPARE(rowsOf(model).size(), 5);
}

void tst_HistoryTable::rowsComeAsTheViewScrolls()
{
    {
        SubmissionHistory history(m_file);
        QList<AnnouncedUrl> many;
        for (int i = 0; i < 5000; ++i)
            many.append({ QStringLiteral("https://www.example.org/p%1").arg(i), {} });
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org", many, 200, at(10)));
    }
    HistoryTableModel model;
    QVERIFY(model.open(m_file, nullptr));
    QVERIFY(model.setFilter({}));
    // A first screenful, not the whole table.
    QVERIFY2(model.rowCount() < 1000, qPrintable(QString::number(model.rowCount())));
    QVERIFY(model.canFetchMore());
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("https://www.example.org/p4999"));
    QCOMPARE(rowsOf(model).size(), 5005);
}

void tst_HistoryTable::csvFileHoldsTheFilteredRows()
{
    HistoryTableModel model;
    QVERIFY(model.open(m_file, nullptr));
    QVERIFY(model.setFilter({ QStringLiteral("127.0.0.1"), HistoryQuery::Answer::Any }));
    const QString path = m_dir->filePath(QStringLiteral("history.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(QByteArray(10000, 'z')) == 10000);
    old.close();

    const SavedFile saved = model.saveCsv(path);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             ("Time,Engine,URL,Answer\r\n" + local(4) + "," + kOther
              + ",http://127.0.0.1:8080/=cmd,202 received\r\n" + local(3) + "," + kEndpoint
              + ",http://127.0.0.1:8080/x,429 try again later\r\n")
                 .toUtf8());

    // A folder that is not there: told, and nothing is left behind.
    const SavedFile failed = model.saveCsv(m_dir->filePath(QStringLiteral("none/history.csv")));
    QVERIFY(!failed.ok);
    QVERIFY2(failed.error.contains(QStringLiteral("could not be saved")), qPrintable(failed.error));
}

void tst_HistoryTable::missingOrForeignFileIsNotTouched()
{
    HistoryTableModel model;
    QString error;
    const QString missing = m_dir->filePath(QStringLiteral("none.sqlite"));
    QVERIFY(!model.open(missing, &error));
    QVERIFY2(error.contains(QStringLiteral("no history")), qPrintable(error));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!model.setFilter({}));
    QCOMPARE(model.rowCount(), 0);

    // Another program's database is read, never changed.
    const QString foreign = m_dir->filePath(QStringLiteral("foreign.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "foreign");
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        QSqlQuery make(db);
        QVERIFY(make.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    QFile before(foreign);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    QVERIFY(!model.open(foreign, &error));
    QVERIFY2(error.contains(QStringLiteral("is not a Quorvel history")), qPrintable(error));
    QFile after(foreign);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

void tst_HistoryTable::pagesFollowOnOverEqualTimes()
{
    // A page ends inside a batch whose rows share their time, and the next batch has the same
    // time again: each row comes once, in the order it was sent, newest first.
    const HistoryLocation location = emptyHistory();
    {
        SubmissionHistory history(location);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org", numbered("a", 300), 200, at(1)));
        QVERIFY(history.recordBatch(kOther, "www.example.org", numbered("b", 300), 403, at(1)));
        QVERIFY(history.recordBatch(kEndpoint, "other.example", numbered("c", 10), 200, at(2)));
    }
    HistoryTableModel model;
    QString error;
    QVERIFY2(model.open(location, &error), qPrintable(error));
    QVERIFY2(model.setFilter({}, &error), qPrintable(error));
    QCOMPARE(model.rowCount(), HistoryTableModel::kPageRows);
    QVERIFY(model.canFetchMore());
    model.fetchMore();
    QCOMPARE(model.rowCount(), 2 * HistoryTableModel::kPageRows);
    QCOMPARE(urlColumn(model),
             newestFirst("c", 10) + newestFirst("b", 300) + newestFirst("a", 300));
    QVERIFY(!model.canFetchMore());
    QCOMPARE(model.index(0, HistoryTableModel::TimeColumn).data().toString(), local(2));
    QCOMPARE(model.index(609, HistoryTableModel::AnswerColumn).data().toString(),
             QStringLiteral("200 received"));

    QVERIFY(model.setFilter({ QStringLiteral("other.example"), HistoryQuery::Answer::Any }));
    QVERIFY(!model.canFetchMore());
    QCOMPARE(urlColumn(model), newestFirst("c", 10));
    QVERIFY(model.setFilter({ QString(), HistoryQuery::Answer::Rejected }));
    QCOMPARE(model.rowCount(), HistoryTableModel::kPageRows);
    QCOMPARE(urlColumn(model), newestFirst("b", 300));
    QVERIFY(model.setFilter({ QStringLiteral("www.example.org"), HistoryQuery::Answer::Received }));
    QCOMPARE(urlColumn(model), newestFirst("a", 300));
    QVERIFY(model.setFilter({ QStringLiteral("www.example.org"), HistoryQuery::Answer::TryLater }));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.canFetchMore());
}

void tst_HistoryTable::modelHoldsOnlyTheFetchedPages()
{
    const HistoryLocation location = emptyHistory();
    {
        SubmissionHistory history(location);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org", numbered("p", 5000), 200, at(1)));
    }
    HistoryTableModel model;
    QVERIFY(model.open(location, nullptr));
    QVERIFY(model.setFilter({}));
    // A server's driver, asked for the table at once, would hold all 5000 rows from the start.
    QCOMPARE(model.rowCount(), HistoryTableModel::kPageRows);
    QCOMPARE(model.index(0, HistoryTableModel::UrlColumn).data().toString(),
             QStringLiteral("https://www.example.org/p4999"));
    // A view scrolled to the end of what it has asks for one page more, and no more.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.fetchMore();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), HistoryTableModel::kPageRows);
    QCOMPARE(inserted.first().at(2).toInt(), 2 * HistoryTableModel::kPageRows - 1);
    QCOMPARE(model.rowCount(), 2 * HistoryTableModel::kPageRows);
    QCOMPARE(
        model.index(HistoryTableModel::kPageRows, HistoryTableModel::UrlColumn).data().toString(),
        QStringLiteral("https://www.example.org/p%1").arg(4999 - HistoryTableModel::kPageRows));
    QCOMPARE(rowsOf(model).size(), 5000);
}

void tst_HistoryTable::csvInSlicesLeavesTheLoopTurning()
{
    // More rows than two slices, the slices ending inside batches that share their time, and
    // cells that CSV quotes or a spreadsheet would run.
    const HistoryLocation location = emptyHistory();
    {
        SubmissionHistory history(location);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org", numbered("a", 2500), 200, at(1)));
        QVERIFY(history.recordBatch(kOther, "www.example.org", numbered("b,", 2500), 429, at(1)));
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org",
                                    urls({ "=cmd|' /C calc'!A0", "https://www.example.org/\"q\"" }),
                                    403, at(2)));
    }
    HistoryTableModel model;
    QVERIFY(model.open(location, nullptr));
    model.setEngineLabels({ { kEndpoint, QStringLiteral("api.indexnow.org") } });
    QVERIFY(model.setFilter({}));
    const QByteArray expected = csvOf(model);
    QVERIFY(expected.contains(",'=cmd|' /C calc'!A0,403 rejected\r\n"));
    QVERIFY(expected.contains(",\"https://www.example.org/b,0\",429 try again later\r\n"));
    QVERIFY(model.setFilter({}));

    const QString path = m_dir->filePath(QStringLiteral("sliced.csv"));
    HistoryCsvSaving saving(&model, path);
    int ticks = 0;
    QList<int> ticksAtProgress;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    connect(&saving, &HistoryCsvSaving::progressed, this, [&] { ticksAtProgress.append(ticks); });
    QSignalSpy finished(&saving, &HistoryCsvSaving::finished);
    ticker.start();
    saving.start();
    QVERIFY(!saving.isFinished());
    QCOMPARE(saving.rowsTotal(), 5002);
    QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 120000);
    ticker.stop();
    QCOMPARE(finished.size(), 1);
    QVERIFY2(saving.result().ok, qPrintable(saving.result().error));
    QCOMPARE(saving.rowsWritten(), 5002);
    // The header, three slices and the end; the timer had its turns between them.
    QVERIFY2(ticksAtProgress.size() >= 4, qPrintable(QString::number(ticksAtProgress.size())));
    QVERIFY(ticksAtProgress.last() > ticksAtProgress.first());
    QCOMPARE(contents(path), expected);

    // The same bytes as a save that does not return to the event loop.
    const QString whole = m_dir->filePath(QStringLiteral("whole.csv"));
    const SavedFile saved = model.saveCsv(whole);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(contents(whole), expected);
    // The table itself was left as it was.
    QCOMPARE(model.rowCount(), HistoryTableModel::kPageRows);
}

void tst_HistoryTable::cancelledCsvLeavesNoFile_data()
{
    QTest::addColumn<QByteArray>("before"); // what is at the path; empty: no file
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("over an old file") << QByteArray("old,file\r\n");
}

void tst_HistoryTable::cancelledCsvLeavesNoFile()
{
    QFETCH(QByteArray, before);
    {
        SubmissionHistory history(m_file);
        QVERIFY(history.recordBatch(kEndpoint, "www.example.org", numbered("p", 6000), 200, at(9)));
    }
    const QDir folder(m_dir->filePath(QStringLiteral("out")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(QStringLiteral("history.csv"));
    if (!before.isEmpty()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
    }
    HistoryTableModel model;
    QVERIFY(model.open(m_file, nullptr));
    QVERIFY(model.setFilter({}));
    HistoryCsvSaving saving(&model, path);
    // Cancelled once a slice is written, with more to come.
    connect(&saving, &HistoryCsvSaving::progressed, &saving, [&](qint64 written) {
        if (written > 0)
            saving.cancel();
    });
    saving.start();
    QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 120000);
    QVERIFY(saving.wasCancelled());
    QVERIFY(!saving.result().ok);
    QCOMPARE(saving.result().error, QString());
    QCOMPARE(saving.rowsWritten(), qint64(HistoryCsvSaving::kSliceRows));
    // Nothing half written, at the path or beside it.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden),
             before.isEmpty() ? QStringList() : QStringList { "history.csv" });
    QCOMPARE(contents(path), before);
}

QTEST_GUILESS_MAIN(tst_HistoryTable)
#include "tst_historytable.moc"
