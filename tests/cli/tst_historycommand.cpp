/*
 * Runs a copy of the program's `history export` and `history import` commands as child processes
 * and checks exit codes, messages and the files they exchange. One installation gets a history
 * through SubmissionHistory before the tests start; its exports are imported into a second
 * installation, whose own export must then match byte for byte. The tests share both
 * installations, so those that count or look up imported records delete the second history file
 * first. The refusal cases run against the first installation and expect a given exit code and a
 * fragment of the error text.
 */
#include "history/SubmissionHistory.h"
#include "support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


namespace {

// The program runs under the sanitizers on a busy machine; it starts in seconds, never this long.
constexpr int kProcessTimeoutMs = 60000;

struct Result
{
    // Stays -1 when the program did not start, ran out of time or crashed, so no expected code of
    // 0, 1 or 2 can match by accident.
    int exitCode = -1;
    // Kept as raw bytes because an export on standard output is written to a file and compared
    // unchanged; only the messages are decoded.
    QByteArray out;
    QString err;
};

// A copy of the program in a folder of its own, so that its history (quorvel.sqlite beside
// profiles.txt, beside the program in a folder it may write to) is the test's.
class Installation
{
public:
    Installation()
    {
        m_program = copyProgramInto(m_dir.path());
    }
    // An empty program path counts as a failed copy, so initTestCase() stops before any test tries
    // to start it.
    bool isValid() const { return m_dir.isValid() && !m_program.isEmpty(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString historyFile() const { return filePath(QStringLiteral("quorvel.sqlite")); }

    Result run(const QStringList &arguments) const
    {
        // The child inherits the caller's environment except for these variables, so a display or
        // a QUORVEL_HISTORY set in the developer's shell does not reach it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUORVEL_HISTORY" })
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(m_program, arguments);
        Result result;
        // False on a failed start as well as on a timeout. After kill() the second wait lets the
        // process end before QProcess is destroyed, and the result goes back with its defaults.
        if (!process.waitForFinished(kProcessTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // exitCode() means something only after a normal exit, so a crash is reported as -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};

const QString kSite = QStringLiteral("https://www.example.org");

} // namespace

class tst_HistoryCommand : public QObject
{
    Q_OBJECT

private slots:
    // Stores three records for one host: two addresses and a key. The first address holds a comma,
    // quotes and a line break, which CSV must quote to survive the round trip, and has no time of
    // its own. The times end in 123 and 456 milliseconds, so rounding to seconds would not go
    // unnoticed. The history object is gone when this returns, before the program opens the same
    // file.
    void initTestCase()
    {
        QVERIFY(m_from.isValid());
        QVERIFY(m_to.isValid());
        SubmissionHistory history(m_from.historyFile());
        QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"),
                                    QStringLiteral("www.example.org"),
                                    { { QStringLiteral("https://www.example.org/a,\"b\"\nc"), {} },
                                      { QStringLiteral("https://www.example.org/d"),
                                        QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC) } },
                                    200, QDateTime::fromMSecsSinceEpoch(1765900000456, Qt::UTC)));
        QVERIFY(history.setKeyForHost(QStringLiteral("www.example.org"),
                                      QStringLiteral("0123456789abcdef"),
                                      QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC)));
    }

    // Out of one installation's history, into another's, by standard output and by --output.
    void exportThenImport_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<bool>("toFile");
        QTest::newRow("JSON Lines to standard output") << QStringList() << false;
        QTest::newRow("CSV to a file")
            << QStringList { QStringLiteral("--format"), QStringLiteral("csv") } << true;
    }
    void exportThenImport()
    {
        QFETCH(QStringList, format);
        QFETCH(bool, toFile);
        // Both rows import into the same installation; without this the second row would find the
        // records of the first and not report 3 new.
        QFile::remove(m_to.historyFile());
        const QString file = m_to.filePath(QStringLiteral("export"));
        QStringList arguments { QStringLiteral("history"), QStringLiteral("export"),
                                QStringLiteral("--site"), kSite };
        arguments += format;
        // The file name must stay the last argument, because the second export below swaps it
        // through arguments.last().
        if (toFile)
            arguments += { QStringLiteral("--output"), file };
        const Result exported = m_from.run(arguments);
        QCOMPARE(exported.exitCode, 0);
        // The summary goes to standard error, which leaves standard output to the records alone.
        QVERIFY2(exported.err.contains(QLatin1String("3 records of www.example.org exported")),
                 qPrintable(exported.err));
        if (!toFile) {
            // Here the test saves what was printed, so both rows import from the same path. The
            // block's end closes the file, which flushes it before the program reads it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(exported.out), exported.out.size());
        } else {
            QVERIFY(exported.out.isEmpty());
        }

        const QStringList import { QStringLiteral("history"), QStringLiteral("import"), file };
        Result imported = m_to.run(import);
        QCOMPARE(imported.exitCode, 0);
        QCOMPARE(imported.out, QByteArray("Imported: 3 new, 0 already in the history.\n"));
        // Importing the same file twice must add nothing: the counts turn from 3 new and 0 known
        // into 0 new and 3 known.
        imported = m_to.run(import);
        QCOMPARE(imported.exitCode, 0);
        QCOMPARE(imported.out, QByteArray("Imported: 0 new, 3 already in the history.\n"));

        // What the copy exports is what the original did.
        if (toFile)
            arguments.last() = m_to.filePath(QStringLiteral("again"));
        const Result again = m_to.run(arguments);
        QCOMPARE(again.exitCode, 0);
        QFile first(file);
        QFile second(m_to.filePath(QStringLiteral("again")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // The comma expression opens the second file and yields its contents, and is evaluated
        // only in the row that wrote one; the other row compares standard output.
        QCOMPARE(toFile ? (second.open(QIODevice::ReadOnly), second.readAll()) : again.out,
                 first.readAll());
    }

    // Exit code 2 stands for arguments or input files that are refused, 1 for an export that could
    // not be written. The message is only a fragment to be found in standard error.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString history = QStringLiteral("history");
        QTest::newRow("no action") << QStringList { history } << 2 << "say what to do";
        QTest::newRow("unknown action")
            << QStringList { history, QStringLiteral("dump") } << 2 << "unknown action \"dump\"";
        QTest::newRow("export without --site")
            << QStringList { history, QStringLiteral("export") } << 2 << "--site URL is required";
        QTest::newRow("export of a path")
            << QStringList { history, QStringLiteral("export"), QStringLiteral("--site"),
                             QStringLiteral("https://www.example.org/blog") }
            << 2 << "--site must be an http or https address";
        QTest::newRow("unknown format")
            << QStringList { history, QStringLiteral("export"),   QStringLiteral("--site"),
                             kSite,   QStringLiteral("--format"), QStringLiteral("xml") }
            << 2 << "--format is jsonl or csv";
        QTest::newRow("import without a file")
            << QStringList { history, QStringLiteral("import") } << 2 << "import takes one file";
        QTest::newRow("import with --site")
            << QStringList { history, QStringLiteral("import"), QStringLiteral("f"),
                             QStringLiteral("--site"), kSite }
            << 2 << "belong to export";
        QTest::newRow("import of a missing file")
            << QStringList { history, QStringLiteral("import"), QStringLiteral("/nonexistent/f") }
            << 2 << "/nonexistent/f does not exist";
        // Reading this device never reaches an end, so the program has to refuse it by its type
        // rather than by its contents.
        QTest::newRow("import of a device")
            << QStringList { history, QStringLiteral("import"), QStringLiteral("/dev/zero") } << 2
            << "it is not a regular file";
        QTest::newRow("export into a missing folder") << QStringList {
            history, QStringLiteral("export"),   QStringLiteral("--site"),
            kSite,   QStringLiteral("--output"), QStringLiteral("/nonexistent/out")
        } << 1 << "could not be saved";
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Result result = m_from.run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    void badImportFileNamesTheLine()
    {
        const QString file = m_to.filePath(QStringLiteral("bad.jsonl"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"format\":\"quorvel-history\",\"version\":1}\n"
                  "{\"record\":\"indexnow-key\",\"host\":\"www.example.org\",\"key\":\"k1234567\","
                  "\"time\":\"2026-12-15T17:20:03.123Z\"}\n"
                  "{\"record\":\"indexnow-key\",\"host\":\"\",\"key\":\"k1234567\","
                  "\"time\":\"2026-12-15T17:20:03.123Z\"}\n");
        out.close();
        // exportThenImport() leaves a key for this very host in the history, which would make the
        // final lookup return a key even though this import stored none.
        QFile::remove(m_to.historyFile());
        const Result result =
            m_to.run({ QStringLiteral("history"), QStringLiteral("import"), file });
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QLatin1String("bad.jsonl: line 3: host is empty; nothing "
                                                   "was imported.")),
                 qPrintable(result.err));
        SubmissionHistory history(m_to.historyFile());
        QCOMPARE(history.keyForHost(QStringLiteral("www.example.org")), QString());
    }

private:
    // Filled once by initTestCase() and only exported from afterwards, whereas m_to has its
    // history deleted and rebuilt by the tests.
    Installation m_from;
    Installation m_to;
};

QTEST_GUILESS_MAIN(tst_HistoryCommand)
#include "tst_historycommand.moc"
