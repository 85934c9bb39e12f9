/*
 * Runs the real program as a child process and judges it from outside: by its exit code, its two
 * output streams, the requests that reach local servers, and the history it leaves on disk. init()
 * gives each test, and each row of a table, a new folder holding a copy of the program with its
 * files, and new servers. A test then sets the servers' answers, starts the program through
 * Installation and compares. The servers live in this process and answer only while its event loop
 * runs, so waiting for the program must keep that loop going. What a server is to answer has to be
 * set before the program starts.
 */
#include "../indexnow/EndpointServer.h"
#include "history/SubmissionHistory.h"
#include "indexnow/Announcement.h"
#include "profiles/ProfileFile.h"
#include "submission/BuildRequest.h"
#include "submission/EngineCatalogue.h"
#include "support/ProgramCopy.h"
#include "support/LocalHttpServer.h"
#include "support/LocalSiteServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// The program under test runs under the sanitizers and on a busy machine; starting it may take a
// few seconds, never this long.
constexpr int kProcessTimeoutMs = 60000;
// Long enough for a local server to answer even on a loaded machine, short enough to keep the
// runs quick.
constexpr int kTestPauseMs = 1500;

// What one run left behind. The exit code stays -1 when the program did not end in time, a value
// no test expects, so such a run fails at its first comparison.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a machine with no display: no DISPLAY, no WAYLAND_DISPLAY and no
// QT_QPA_PLATFORM, so a program that needed a platform plugin would fail to start.
QProcessEnvironment noDisplay()
{
    // Starts from the tests' own environment and takes out just these names, so PATH and the
    // sanitizers' settings reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// The address, title and second keyword contain & and +, which mean something in a query string,
// so a slip in the escaping changes the request line. The address has no scheme: the program must
// add one.
SiteDetails siteDetails()
{
    SiteDetails details;
    details.url = QStringLiteral("www.example.org/a&b");
    details.title = QStringLiteral("Example & Co");
    details.email = QStringLiteral("owner@example.org");
    details.keywords[0] = QStringLiteral("tools");
    details.keywords[1] = QStringLiteral("c++");
    return details;
}

// A copy of the program in a folder of its own, with a profiles.txt and an engines.json beside
// it, which is where the program looks for both when it runs from a folder it may write to.
class Installation
{
public:
    // A failed copy shows as an empty path, which isValid() reports, as a constructor cannot.
    Installation()
    {
        m_program = copyProgramInto(m_dir.path());
    }

    bool isValid() const { return m_dir.isValid() && !m_program.isEmpty(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Adds to the file, so several calls give several profiles. The error text is dropped and the
    // caller sees only whether it worked.
    bool addProfile(const QString &name, const SiteDetails &details)
    {
        QString error;
        return ProfileFile::append(filePath(QStringLiteral("profiles.txt")),
                                   ProfileRecord::fromSiteDetails(name, details), &error);
    }

    // Points the engines, by id, at local servers.
    bool setEngineHosts(const QList<std::pair<QString, QString>> &hosts)
    {
        // Writes {"engines": {"Google": {"host": ...}}} and replaces the whole file. It therefore
        // has to come before setIndexNowEndpoints(), which keeps what it finds there.
        QJsonObject engines;
        for (const auto &[id, host] : hosts)
            engines.insert(id, QJsonObject { { QStringLiteral("host"), host } });
        QFile file(filePath(QStringLiteral("engines.json")));
        return file.open(QIODevice::WriteOnly)
            && file.write(
                   QJsonDocument(QJsonObject { { QStringLiteral("engines"), engines } }).toJson())
            > 0;
    }

    // Adds IndexNow endpoints, by id, to engines.json beside the program.
    bool setIndexNowEndpoints(const QList<std::pair<QString, QString>> &endpoints)
    {
        // Reads the file first and writes it back with the "engines" part kept. The "indexnow"
        // part is replaced whole, so a test that calls this again must name "local" once more if
        // it still needs it.
        QFile file(filePath(QStringLiteral("engines.json")));
        QJsonObject top;
        if (file.open(QIODevice::ReadOnly))
            top = QJsonDocument::fromJson(file.readAll()).object();
        // The same object is opened again for writing below, which fails while it is still open
        // for reading.
        file.close();
        QJsonObject indexNow;
        // The label is the id itself, so the program's result lines start with the id, as in
        // "local: 1 URL: Received."
        for (const auto &[id, address] : endpoints) {
            indexNow.insert(id,
                            QJsonObject { { QStringLiteral("label"), id },
                                          { QStringLiteral("endpoint"), address } });
        }
        top.insert(QStringLiteral("indexnow"), indexNow);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(QJsonDocument(top).toJson()) > 0;
    }

    // The history the window and the command share: beside profiles.txt.
    QString historyPath() const
    {
        return SubmissionHistory::filePathBeside(filePath(QStringLiteral("profiles.txt")));
    }

    // Starts the program; the test's event loop keeps running, so servers of the test answer.
    void start(QProcess &process, const QStringList &arguments,
               const QProcessEnvironment &environment = noDisplay()) const
    {
        // QProcess hands over the environment when it starts, so it has to be set first. start()
        // returns at once; wait() sees the run to its end.
        process.setProcessEnvironment(environment);
        process.start(m_program, arguments);
    }

    Result run(const QStringList &arguments,
               const QProcessEnvironment &environment = noDisplay()) const
    {
        QProcess process;
        // The spy must exist before the program starts, or wait() could miss the signal of a
        // program that ends quickly.
        QSignalSpy finished(&process, &QProcess::finished);
        start(process, arguments, environment);
        return wait(process, finished);
    }

    // Waits in the event loop, unlike QProcess::waitForFinished(), which would leave the servers
    // of this process unable to answer. The caller creates the spy before starting the program.
    static Result wait(QProcess &process, QSignalSpy &finished)
    {
        // A signal that has already come is looked for first, because QSignalSpy::wait() waits for
        // a further one and would run into the timeout.
        if (finished.isEmpty() && !finished.wait(kProcessTimeoutMs))
            return {};
        Result result;
        // A program killed by a signal gets a negative number, which keeps it apart from the codes
        // the program chooses: Qt reports the signal's number on Linux, so a segmentation fault
        // shows as -11.
        result.exitCode =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    // Deletes the folder with everything in it when the Installation goes, so nothing carries over
    // to the next test.
    QTemporaryDir m_dir;
    QString m_program;
};

// The request path the window would send to the engine with these details.
QByteArray expectedRequestLine(const Installation &installation, const QString &label,
                               const SiteDetails &details)
{
    // Reads the same engines.json as the program, so both use the local host in place of the
    // engine's own. Each failure on the way returns an empty line, which matches no request.
    QFile file(installation.filePath(QStringLiteral("engines.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto loaded = EngineCatalogue::withOverrides(file.readAll(), QStringLiteral("test"));
    const EngineEntry *entry = loaded.catalogue.FindByLabel(label);
    if (!entry)
        return {};
    const QString address = BuildRequest(*entry, details);
    const QString path = address.mid(entry->addUrlHost.size());
    return "GET " + path.toUtf8() + " HTTP/1.1";
}

// 32 lower-case hexadecimal digits, the form that --new-key makes too.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

QStringList lines(const QString &text)
{
    // Skipping empty parts keeps the final line break from adding an entry, but it also hides
    // blank lines: a test that minds those must compare the text itself.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void helpAndVersion_data();
    void helpAndVersion();
    void withoutItsLibraryTheProgramSaysSo_data();
    void withoutItsLibraryTheProgramSaysSo();
    void helpGivesEveryOptionAnExample();
    void manPageNamesEveryOption();
    void refusesBeforeSending_data();
    void refusesBeforeSending();
    void submitsAsTheWindowDoes();
    void failingEngineEndsWithOne();
    void jsonLinesParseBack();
    void runsWithNoDisplayAtAll();
    void ctrlCReportsAndEndsWith130();
    void progressRedrawsOnATerminal();
    void unwritableResultsAreNoSuccess();

    void indexNowExitCodes_data();
    void indexNowExitCodes();
    void indexNowJsonParsesBack();
    void indexNowDryRunPostsNothing();
    void indexNowUrlsFromStandardInput();
    void indexNowKeepsTheNewKey();
    void indexNowHistorySharedWithTheWindow();
    void indexNowCtrlCRecordsWhatWasReceived();

    void submitNamesWhatTheProfileLacks_data();
    void submitNamesWhatTheProfileLacks();
    void indexNowExitCodeOverAllPosts_data();
    void indexNowExitCodeOverAllPosts();
    void indexNowWithoutAnswerRecordsNothing();
    void indexNowNothingNewAndKeyCheckAsJson();
    void indexNowCtrlCWhileSitemapsAreRead();
    void indexNowSkippedLinesCountedNotListed();
    void indexNowOneEngineWithAndWithoutSlash();
    void indexNowEnginesJsonOfTheUser_data();
    void indexNowEnginesJsonOfTheUser();

private:
    // Runs "quorvel indexnow --site <the local site> ..." with the local endpoint "local".
    Result indexNow(const QStringList &arguments);
    QString siteUrl(const QString &path) const;

    // init() makes all five anew, which destroys those of the test before and with them their
    // logged requests and queued answers.
    std::unique_ptr<Installation> m_installation;
    // Stands in for both Google and MSN, so its log shows the order in which those two were asked.
    std::unique_ptr<LocalHttpServer> m_ok;
    // Stands in for Lycos, the engine that fails.
    std::unique_ptr<LocalHttpServer> m_notFound;
    // The announced site, which serves the key file, and the IndexNow engine.
    std::unique_ptr<EndpointServer> m_site;
    std::unique_ptr<EndpointServer> m_engine;
};

// Qt Test calls this before each test and before each row of a table. The _data slots run earlier,
// so a row cannot hold a server's address.
void tst_CommandLine::init()
{
    m_installation = std::make_unique<Installation>();
    QVERIFY(m_installation->isValid());
    m_ok = std::make_unique<LocalHttpServer>();
    QVERIFY(m_ok->listen());
    m_notFound = std::make_unique<LocalHttpServer>();
    // Set before the program can ask, so the first request is already answered with it.
    m_notFound->setStatus("404 Not Found");
    QVERIFY(m_notFound->listen());
    QVERIFY(m_installation->addProfile(QStringLiteral("My site"), siteDetails()));
    // A second profile, so that the program has to pick the right one by name.
    QVERIFY(m_installation->addProfile(QStringLiteral("Other"), siteDetails()));
    // Only these three engines lead to local servers, so a test that really submits must name
    // engines from among them. The ports are known only after listen().
    QVERIFY(m_installation->setEngineHosts({ { QStringLiteral("Google"), m_ok->host() },
                                             { QStringLiteral("Lycos"), m_notFound->host() },
                                             { QStringLiteral("MSN"), m_ok->host() } }));
    m_site = std::make_unique<EndpointServer>();
    QVERIFY(m_site->listen());
    m_engine = std::make_unique<EndpointServer>();
    QVERIFY(m_engine->listen());
    // Comes after setEngineHosts(), which would wipe this entry out.
    QVERIFY(
        m_installation->setIndexNowEndpoints({ { QStringLiteral("local"), m_engine->address() } }));
}

QString tst_CommandLine::siteUrl(const QString &path) const
{
    return m_site->address(path);
}

Result tst_CommandLine::indexNow(const QStringList &arguments)
{
    // The caller's arguments follow "--endpoint local", so a further --endpoint among them adds an
    // engine instead of replacing this one. A test that needs other endpoints alone calls run()
    // itself.
    return m_installation->run(QStringList { QStringLiteral("indexnow"), QStringLiteral("--site"),
                                             siteUrl(QString()), QStringLiteral("--endpoint"),
                                             QStringLiteral("local") }
                               + arguments);
}

void tst_CommandLine::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // The version is a macro of the build, so a new version needs no change here.
    QTest::newRow("--version") << QStringList { "--version" }
                               << QStringList { "quorvel " QUORVEL_VERSION "\n" };
    QTest::newRow("-v") << QStringList { "-v" } << QStringList { "quorvel " QUORVEL_VERSION "\n" };
    QTest::newRow("--help") << QStringList { "--help" }
                            << QStringList { "Usage: quorvel", "submit ", "--version",
                                             "Examples:" };
    QTest::newRow("-h") << QStringList { "-h" } << QStringList { "Usage: quorvel" };
    QTest::newRow("submit --help") << QStringList { "submit", "--help" }
                                   << QStringList { "Usage: quorvel submit --profile NAME",
                                                    "--profile <NAME>",
                                                    "--engines",
                                                    "--scheme",
                                                    "--category",
                                                    "--json",
                                                    "Examples:",
                                                    "Exit codes:",
                                                    "130" };
    // Asking for help wins over a mistake in the same command: the user gets the usage and exit
    // code 0, not a complaint about --bogus.
    QTest::newRow("submit --help among wrong options")
        << QStringList { "submit", "--bogus", "--help" } << QStringList { "Usage: quorvel submit" };
}

void tst_CommandLine::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    const Result result = m_installation->run(arguments);
    QCOMPARE(result.exitCode, 0);
    for (const QString &text : expected)
        QVERIFY2(result.out.contains(text),
                 qPrintable(text + QLatin1String(" in:\n") + result.out));
    // Help that was asked for is a result, so it goes to standard output and leaves standard error
    // empty.
    QCOMPARE(result.err, QString());
    // The hidden option is for the tests alone.
    QVERIFY(!result.out.contains(QLatin1String("test-pause")));
}

void tst_CommandLine::withoutItsLibraryTheProgramSaysSo_data()
{
    QTest::addColumn<QByteArray>("library"); // what lies beside the launcher under its name
    QTest::addColumn<QString>("why");
    // An empty array means that no file is written at all.
    QTest::newRow("missing") << QByteArray() << "it is not where the program looks for it";
    // The loader's own words for a damaged file.
    QTest::newRow("damaged") << QByteArray("not a shared object") << "file too short";
}

// A broken installation says what is wrong and which file, and the version still answers.
void tst_CommandLine::withoutItsLibraryTheProgramSaysSo()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, why);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString launcher = folder.filePath(QStringLiteral("quorvel"));
    // Copies the launcher alone into an empty folder, so whatever the row puts beside it is all it
    // finds there.
    QVERIFY(QFile::copy(m_installation->filePath(QStringLiteral("quorvel")), launcher));
    if (!library.isEmpty()) {
        // The file is closed at the end of this block, before the program starts; until then the
        // bytes may still sit in QFile's buffer.
        QFile file(folder.filePath(QStringLiteral("libquorvel-program.so")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(library);
    }
    QProcess process;
    // No server takes part in this test, so it can block in waitForFinished() without a running
    // event loop.
    process.start(launcher, { QStringLiteral("--help") });
    QVERIFY(process.waitForFinished(30000));
    // A code of its own tells a broken installation from refused input (2) and from a failed
    // submission (1).
    QCOMPARE(process.exitCode(), 70);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The reason stands in brackets between a fixed beginning and fixed advice at the end, so only
    // the part that differs between the rows is looked for in the middle.
    QVERIFY2(err.startsWith(QLatin1String("quorvel: the program's library libquorvel-program.so "
                                          "could not be loaded ("))
                 && err.contains(why) && err.endsWith(QLatin1String("install the package again.\n")),
             qPrintable(err));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());

    // With the library missing or damaged, this answer can come only from the launcher itself.
    process.start(launcher, { QStringLiteral("--version") });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("quorvel " QUORVEL_VERSION "\n"));
}

void tst_CommandLine::helpGivesEveryOptionAnExample()
{
    const Result result =
        m_installation->run({ QStringLiteral("submit"), QStringLiteral("--help") });
    QCOMPARE(result.exitCode, 0);
    // The text between the two headings is cut before each line that begins an option. The
    // lookahead leaves the spaces and the dash in the entry, and the first piece, the heading
    // itself, is dropped.
    const qsizetype start = result.out.indexOf(QLatin1String("Options:"));
    const qsizetype end = result.out.indexOf(QLatin1String("Examples:"));
    // indexOf() gives -1 for a missing heading, which fails here instead of yielding a meaningless
    // range.
    QVERIFY(start > 0 && end > start);
    // Each option starts a line with "  -"; its description runs on until the next.
    const QStringList entries = result.out.mid(start, end - start)
                                    .split(QRegularExpression(QStringLiteral("\n(?=  -)")))
                                    .mid(1);
    // The fixed number makes a new option fail here until it is counted, and an entry the split
    // overlooks would show as well.
    QCOMPARE(entries.size(), 6); // help, profile, engines, scheme, category, json
    for (const QString &entry : entries) {
        if (entry.contains(QLatin1String("--help")))
            continue;
        // simplified() turns line breaks and indentation into single spaces, so an example is
        // found even where the help wraps between "Example:" and the option.
        QVERIFY2(entry.simplified().contains(QLatin1String("Example: --")), qPrintable(entry));
    }
}

void tst_CommandLine::manPageNamesEveryOption()
{
    // The path comes from the build as a macro, so the page checked is the one of this source
    // tree.
    QFile page(QStringLiteral(QUORVEL_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(page.readAll());
    QVERIFY(roff.contains(QLatin1String("\"Quorvel " QUORVEL_VERSION "\"")));
    // Takes the long name from the start of an option's line, with or without a short form before
    // it: "  -h, --help" gives "help" and "  --check-key" gives "check-key". The multiline option
    // lets ^ match at the start of each line.
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    // Each command is paired with the number of options its help lists.
    for (const auto &[command, options] :
         { std::pair { "submit", 6 }, std::pair { "indexnow", 13 } }) {
        const Result result =
            m_installation->run({ QString::fromLatin1(command), QStringLiteral("--help") });
        QVERIFY(roff.contains(QLatin1String(".SS \"") + QLatin1String(command)));
        int found = 0;
        for (const auto &match : option.globalMatch(result.out)) {
            ++found;
            const QString name = match.captured(1);
            // A page in roff writes a plain hyphen as "\-", so --check-key has to be looked for as
            // "\-\-check\-key".
            QVERIFY2(roff.contains(QLatin1String("\\-\\-")
                                   + QString(name).replace(u'-', QLatin1String("\\-"))),
                     qPrintable(name));
        }
        // Without this count the loop would pass quietly if the pattern stopped matching the
        // help's layout.
        QCOMPARE(found, options);
    }
}

void tst_CommandLine::refusesBeforeSending_data()
{
    // Each row gives the arguments, whether profiles.txt is there, and pieces of text that
    // standard error must contain.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("profilesSaved");
    QTest::addColumn<QStringList>("messageHas");

    const QString profile = QStringLiteral("--profile");
    QTest::newRow("unknown profile, close matches listed")
        << QStringList { "submit", profile, "My stie", "--engines", "google.com" } << true
        << QStringList { "no profile \"My stie\"", "\"My site\"" };
    QTest::newRow("no profiles saved at all") << QStringList { "submit", profile, "My site" }
                                              << false << QStringList { "no profiles are saved" };
    // One wrong name refuses the whole list: google.com is valid here and must still hear nothing.
    QTest::newRow("unknown engine, close match listed")
        << QStringList { "submit", profile, "My site", "--engines", "google.com,lycos.con" } << true
        << QStringList { "no engine \"lycos.con\"", "\"lycos.com\"" };
    // --engine is the beginning of --engines, but it is not accepted as a short form of it.
    QTest::newRow("unknown option")
        << QStringList { "submit", profile, "My site", "--engine", "google.com" } << true
        << QStringList { "'engine'", "quorvel submit --help" };
    QTest::newRow("option without its value")
        << QStringList { "submit", profile } << true << QStringList { "--profile" };
    QTest::newRow("profile missing") << QStringList { "submit", "--json" } << true
                                     << QStringList { "--profile NAME is required" };
    QTest::newRow("bad scheme") << QStringList { "submit", profile, "My site", "--scheme",
                                                 "ftp://" }
                                << true << QStringList { "--scheme", "\"ftp://\"" };
    // An engine named without --engines is refused. Ignoring it would submit to other engines than
    // the user meant.
    QTest::newRow("stray argument") << QStringList { "submit", profile, "My site", "google.com" }
                                    << true << QStringList { "unexpected argument \"google.com\"" };
    // An unknown command is reported on the command line with the closest real one, although a
    // profile option follows it.
    QTest::newRow("unknown command") << QStringList { "sumbit", profile, "My site" } << true
                                     << QStringList { "unknown command \"sumbit\"", "submit" };
}

void tst_CommandLine::refusesBeforeSending()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, profilesSaved);
    QFETCH(QStringList, messageHas);
    if (!profilesSaved)
        QVERIFY(QFile::remove(m_installation->filePath(QStringLiteral("profiles.txt"))));

    const Result result = m_installation->run(arguments);
    // Every row must end with 2, the code for input the program refuses, and leave standard output
    // empty, so a script reading results finds none.
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    for (const QString &text : messageHas)
        QVERIFY2(result.err.contains(text),
                 qPrintable(text + QLatin1String(" in:\n") + result.err));
    // Both servers have to be empty: a row may name a good engine beside the bad one, and neither
    // may be asked.
    QVERIFY(m_ok->requestLines().isEmpty());
    QVERIFY(m_notFound->requestLines().isEmpty());
    // Looking for a profile creates no file.
    QCOMPARE(QFile::exists(m_installation->filePath(QStringLiteral("profiles.txt"))),
             profilesSaved);
}

void tst_CommandLine::submitsAsTheWindowDoes()
{
    // The engines are written in another letter case and with a space after the comma. Both are
    // accepted, and the order given is kept.
    const Result result = m_installation->run(
        { QStringLiteral("submit"), QStringLiteral("--profile"), QStringLiteral("My site"),
          QStringLiteral("--engines"), QStringLiteral("MSN.com, google.com"),
          QStringLiteral("--scheme"), QStringLiteral("https://"), QStringLiteral("--category"),
          QStringLiteral("Arts & Crafts"), QStringLiteral("--test-pause-ms"),
          QString::number(kTestPauseMs) });
    QCOMPARE(result.exitCode, 0);
    // The engines appear under their own labels ("msn.com"), not as the user typed them.
    QCOMPARE(
        lines(result.out),
        QStringList({ "msn.com: Completed sucessfuly.", "google.com: Completed sucessfuly." }));
    QCOMPARE(result.err, QString());

    // The requests are the window's, in the order given, with the options' scheme and category.
    SiteDetails details = siteDetails();
    // The expected lines are built from the profile with these two fields changed, as the options
    // change them for this run only.
    details.scheme = QStringLiteral("https://");
    details.category = QStringLiteral("Arts & Crafts");
    // Both engines share this server, so one comparison covers the content of the requests and
    // their order.
    QCOMPARE(m_ok->requestLines(),
             QList<QByteArray>({ expectedRequestLine(*m_installation, "msn.com", details),
                                 expectedRequestLine(*m_installation, "google.com", details) }));
}

void tst_CommandLine::failingEngineEndsWithOne()
{
    // The failing engine comes first, which shows that the run goes on to the next one and that
    // the later success does not hide the failure: the exit code is still 1.
    const Result result = m_installation->run(
        { QStringLiteral("submit"), QStringLiteral("--profile"), QStringLiteral("My site"),
          QStringLiteral("--engines"), QStringLiteral("lycos.com,google.com"),
          QStringLiteral("--test-pause-ms"), QString::number(kTestPauseMs) });
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(lines(result.out),
             QStringList({ "lycos.com: Failed: HTTP 404 Not Found.",
                           "google.com: Completed sucessfuly." }));
    QCOMPARE(m_notFound->requestLines().size(), 1);
    QCOMPARE(m_ok->requestLines().size(), 1);
}

void tst_CommandLine::jsonLinesParseBack()
{
    // One second of slack keeps the comparison below from depending on how finely the program and
    // the test tell the time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Result result =
        m_installation->run({ QStringLiteral("submit"), QStringLiteral("--profile"),
                              QStringLiteral("My site"), QStringLiteral("--engines"),
                              QStringLiteral("google.com,lycos.com"), QStringLiteral("--json"),
                              QStringLiteral("--test-pause-ms"), QString::number(kTestPauseMs) });
    // The 404 of the second engine decides the exit code, in JSON as in plain text.
    QCOMPARE(result.exitCode, 1);
    const QStringList outLines = lines(result.out);
    // One object a line and one line an engine, so a script can read the output line by line.
    QCOMPARE(outLines.size(), 2);

    // The fields that differ between the two engines; what they share is compared directly in the
    // loop.
    struct Expected
    {
        QString engine;
        int status;
        bool ok;
        QString outcome;
    };
    const QList<Expected> expected {
        { "google.com", 200, true, "Completed sucessfuly." },
        { "lycos.com", 404, false, "Failed: HTTP 404 Not Found." },
    };
    for (int i = 0; i < 2; ++i) {
        QJsonParseError error;
        // Each line is parsed alone, so an object spread over several lines, or a list around
        // them, would fail.
        const QJsonDocument document = QJsonDocument::fromJson(outLines[i].toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject object = document.object();
        QCOMPARE(object.value("engine").toString(), expected[i].engine);
        QCOMPARE(object.value("status").toInt(), expected[i].status);
        QCOMPARE(object.value("ok").toBool(), expected[i].ok);
        QCOMPARE(object.value("outcome").toString(), expected[i].outcome);
        QCOMPARE(object.value("url").toString(), QStringLiteral("http://www.example.org/a&b"));
        QCOMPARE(object.value("urls").toInt(), 1);
        const QDateTime time =
            QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
        // A missing or misshapen time gives an invalid QDateTime, which is caught before the range
        // is checked.
        QVERIFY(time.isValid());
        QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc());
    }
}

void tst_CommandLine::runsWithNoDisplayAtAll()
{
    // Nothing but what a cron job has: a path and a home, and the sanitizers' settings.
    QProcessEnvironment bare;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) {
        // Keeps PATH and names such as ASAN_OPTIONS. Without the latter the sanitizers would run
        // with other settings than in the rest of the tests.
        if (name == QLatin1String("PATH") || name.endsWith(QLatin1String("SAN_OPTIONS")))
            bare.insert(name, system.value(name));
    }
    // Nothing here creates this folder, so the program also has to cope with a home that does not
    // exist yet.
    bare.insert(QStringLiteral("HOME"), m_installation->filePath(QStringLiteral("home")));

    const Result version = m_installation->run({ QStringLiteral("--version") }, bare);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("quorvel " QUORVEL_VERSION "\n"));

    const Result result = m_installation->run(
        { QStringLiteral("submit"), QStringLiteral("--profile"), QStringLiteral("My site"),
          QStringLiteral("--engines"), QStringLiteral("google.com"),
          QStringLiteral("--test-pause-ms"), QString::number(kTestPauseMs) },
        bare);
    // Compared before the exit code, so a failing run shows what the program complained about.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("google.com: Completed sucessfuly.\n"));
    QCOMPARE(m_ok->requestLines().size(), 1);
}

void tst_CommandLine::ctrlCReportsAndEndsWith130()
{
    // The engine never answers, and the pause is long: only Ctrl-C ends the run early.
    m_ok->setMode(LocalHttpServer::Mode::Silent);
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    m_installation->start(process,
                          { QStringLiteral("submit"), QStringLiteral("--profile"),
                            QStringLiteral("My site"), QStringLiteral("--engines"),
                            QStringLiteral("google.com,msn.com"), QStringLiteral("--test-pause-ms"),
                            QStringLiteral("60000") });
    // Waits until the engine has the request. Only then is the program known to be up and in the
    // middle of a submission; a signal during its start could end it before it can handle one.
    QTRY_COMPARE_WITH_TIMEOUT(m_ok->requestLines().size(), 1, kProcessTimeoutMs);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);

    const Result result = Installation::wait(process, finished);
    // The program must catch the signal and leave by itself. A program killed by it would show as
    // a crash, whatever its output.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is the shell's custom for a run ended by Ctrl-C: 128 plus 2, the number of SIGINT.
    QCOMPARE(result.exitCode, 130);
    // The engine already asked gets its result line on standard output, while the one not reached
    // is named on standard error, so the user knows where to go on.
    QCOMPARE(result.out, QStringLiteral("google.com: Cancelled before the engine answered.\n"));
    QVERIFY2(result.err.contains(QLatin1String("not sent: msn.com")), qPrintable(result.err));
    QCOMPARE(m_ok->requestLines().size(), 1);
}

void tst_CommandLine::progressRedrawsOnATerminal()
{
    // Standard error goes to a terminal of 100 columns; standard output stays a pipe.
    int master = -1;
    int slave = -1;
    winsize size {};
    // Wide enough for the full bar of 30 cells that the patterns below ask for: a line such as
    // "0/2 done  google.com  [...]  2 s left" takes 64 columns.
    size.ws_col = 100;
    size.ws_row = 24;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // The reading loop below ends when nothing more is there. On a blocking descriptor its last
    // read would freeze the event loop.
    QVERIFY(::fcntl(master, F_SETFL, O_NONBLOCK) == 0);
    QByteArray terminal;
    // Reads as the program writes, in the event loop that wait() keeps running, so the terminal's
    // buffer does not fill up and stall the program.
    QSocketNotifier readable(master, QSocketNotifier::Read);
    connect(&readable, &QSocketNotifier::activated, this, [&] {
        char bytes[4096];
        ssize_t count = 0;
        while ((count = ::read(master, bytes, sizeof bytes)) > 0)
            terminal.append(bytes, count);
    });

    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    // Runs in the child between fork and exec, after QProcess has set up its own pipes, and puts
    // the terminal in place of the one for standard error. What the program writes there thus
    // arrives in `terminal`, and result.err stays empty.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    m_installation->start(process,
                          { QStringLiteral("submit"), QStringLiteral("--profile"),
                            QStringLiteral("My site"), QStringLiteral("--engines"),
                            QStringLiteral("google.com,msn.com"), QStringLiteral("--test-pause-ms"),
                            QStringLiteral("2000") });
    const Result result = Installation::wait(process, finished);
    ::close(slave);
    QCOMPARE(result.exitCode, 0);
    // The progress line is erased at the end; what is still on its way is read first.
    QTRY_VERIFY(terminal.endsWith("\r\x1b[K"));
    // The notifier must stop watching before the descriptor is closed, as the number may then
    // belong to another file.
    readable.setEnabled(false);
    ::close(master);

    // The results on standard output carry no terminal codes.
    QCOMPARE(
        lines(result.out),
        QStringList({ "google.com: Completed sucessfuly.", "msn.com: Completed sucessfuly." }));
    // On the terminal the line is drawn again in place as the seconds run down, for each engine
    // in turn, and never ends in a line break.
    const QString shown = QString::fromUtf8(terminal);
    // Each redraw goes back to the line's start and erases it (\r, then ESC [K) before it writes.
    // The first two patterns catch the same engine with 2 and then 1 second left, the third the
    // next engine with one done.
    for (const char *pattern : { R"(\r\x1b\[K0/2 done  google\.com  \[[#-]{30}\]  2 s left)",
                                 R"(\r\x1b\[K0/2 done  google\.com  \[[#-]{30}\]  1 s left)",
                                 R"(\r\x1b\[K1/2 done  msn\.com  \[[#-]{30}\]  1 s left)" }) {
        QVERIFY2(QRegularExpression(QString::fromLatin1(pattern)).match(shown).hasMatch(), pattern);
    }
    // A line break would move the cursor on and leave the old progress line standing.
    QVERIFY(!shown.contains(u'\n'));
}

void tst_CommandLine::unwritableResultsAreNoSuccess()
{
    // On Linux this device takes no data and answers each write with "no space left", which gives
    // a full disk without filling one.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to write to");
    // Every engine took the request, but the script never sees it said.
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    // Standard output goes straight to the device, so result.out stays empty and only standard
    // error can tell what happened.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    m_installation->start(process,
                          { QStringLiteral("submit"), QStringLiteral("--profile"),
                            QStringLiteral("My site"), QStringLiteral("--engines"),
                            QStringLiteral("google.com"), QStringLiteral("--test-pause-ms"),
                            QString::number(kTestPauseMs) });
    const Result result = Installation::wait(process, finished);
    // The submission itself went through, so the exit code 1 below comes from the output alone.
    QCOMPARE(m_ok->requestLines().size(), 1);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QLatin1String("could not be written")), qPrintable(result.err));
}

void tst_CommandLine::indexNowExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("keyAnswer"); // the site's answer for the key file
    QTest::addColumn<QByteArray>("engineAnswer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("said"); // on standard output, or standard error for an error

    // PAGE, and EMPTY further down, are filled in by the test itself, because the site's port and
    // the folder are not known yet when these rows are made.
    const QStringList page { QStringLiteral("PAGE") };
    QTest::newRow("200: received") << (page + QStringList { "--key", kKey }) << QByteArray("200 OK")
                                   << QByteArray("200 OK") << 0 << 1 << "local: 1 URL: Received.";
    QTest::newRow("202: received")
        << (page + QStringList { "--key", kKey }) << QByteArray("200 OK")
        << QByteArray("202 Accepted") << 0 << 1 << "local: 1 URL: Received";
    // A rejection is final: one post and exit code 1, with no second try.
    QTest::newRow("422: rejected")
        << (page + QStringList { "--key", kKey }) << QByteArray("200 OK")
        << QByteArray("422 Unprocessable") << 1 << 1 << "local: 1 URL: Rejected";
    // The key file is checked before anything is sent, so the engine that would have accepted the
    // post hears nothing and the code is 3.
    QTest::newRow("key file missing")
        << (page + QStringList { "--key", kKey }) << QByteArray("404 Not Found")
        << QByteArray("200 OK") << 3 << 0 << "the key file check failed";
    // With no URL given the check is the whole job and success prints nothing to look for; the
    // empty text matches any output.
    QTest::newRow("--check-key alone")
        << QStringList { "--key", kKey, "--check-key" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 0 << 0 << "";
    QTest::newRow("--check-key alone, key file missing")
        << QStringList { "--key", kKey, "--check-key" } << QByteArray("404 Not Found")
        << QByteArray("200 OK") << 3 << 0 << "the key file check failed";
    QTest::newRow("bad key") << (page + QStringList { "--key", "short" }) << QByteArray("200 OK")
                             << QByteArray("200 OK") << 2 << 0 << "--key must be";
    QTest::newRow("no key kept") << page << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0
                                 << "--key KEY is required";
    QTest::newRow("bad --since") << (page + QStringList { "--key", kKey, "--since", "yesterday" })
                                 << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0
                                 << "--since must be";
    // The option is added to the "--endpoint local" that indexNow() passes. One unknown name stops
    // the run although the other is good.
    QTest::newRow("unknown endpoint")
        << (page + QStringList { "--key", kKey, "--endpoint", "locale" }) << QByteArray("200 OK")
        << QByteArray("200 OK") << 2 << 0 << "did you mean local?";
    QTest::newRow("--urls missing")
        << QStringList { "--key", kKey, "--urls", "/nonexistent/urls.txt" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 2 << 0 << "--urls: ";
    QTest::newRow("--urls a folder")
        << QStringList { "--key", kKey, "--urls", "/" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 2 << 0 << "--urls: ";
    // URLs were given but none belongs to the site, which counts as bad input: 2, not the 4 of an
    // empty list.
    QTest::newRow("only another site's URL")
        << QStringList { "--key", kKey, "https://elsewhere.example/" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 2 << 0 << "no URL of 127.0.0.1";
    QTest::newRow("--since with a time")
        << (page + QStringList { "--key", kKey, "--since", "2024-05-01T10:00:00" })
        << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0 << "--since must be a date";
    // A repeated option is refused even though each value is good by itself, so the user need not
    // guess which one would count.
    QTest::newRow("--since twice")
        << (page + QStringList { "--key", kKey, "--since", "2024-05-01", "--since", "2024-05-02" })
        << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0 << "--since may be given once";
    QTest::newRow("--key twice") << (page + QStringList { "--key", kKey, "--key", kKey })
                                 << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0
                                 << "--key may be given once";
    QTest::newRow("--site twice") << (page
                                      + QStringList { "--key", kKey, "--site", "http://a.example" })
                                  << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0
                                  << "--site may be given once";
    QTest::newRow("--urls twice") << QStringList { "--key", kKey,     "--urls",
                                                   "EMPTY", "--urls", "EMPTY" }
                                  << QByteArray("200 OK") << QByteArray("200 OK") << 2 << 0
                                  << "--urls may be given once";
    // An empty list is no mistake in the command, so it has its own code, 4, apart from the 2 for
    // bad input.
    QTest::newRow("empty list: no URL found at all")
        << QStringList { "--key", kKey, "--urls", "EMPTY" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 4 << 0 << "the sources were empty";
    // The engine is asked twice, the first try and one retry, and 75 tells a script that a later
    // run may succeed.
    QTest::newRow("500 twice: try again later")
        << (page + QStringList { "--key", kKey }) << QByteArray("200 OK")
        << QByteArray("500 Internal Server Error") << 75 << 2 << "local: 1 URL: ";
    QTest::newRow("--new-key with --key")
        << QStringList { "--key", kKey, "--new-key" } << QByteArray("200 OK")
        << QByteArray("200 OK") << 2 << 0 << "--new-key only makes a key";
}

void tst_CommandLine::indexNowExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, keyAnswer);
    QFETCH(QByteArray, engineAnswer);
    QFETCH(int, exitCode);
    QFETCH(int, posts);
    QFETCH(QString, said);
    // Replaces the placeholder in whichever argument holds it and leaves the others alone.
    arguments.replaceInStrings(QStringLiteral("PAGE"), siteUrl(QStringLiteral("/news")));
    QFile empty(m_installation->filePath(QStringLiteral("empty.txt")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    arguments.replaceInStrings(QStringLiteral("EMPTY"), empty.fileName());
    // The site's one prepared answer: the row's status with the key as the file's content.
    m_site->queue(keyAnswer, kKey.toUtf8());
    // Asking for a second's wait keeps the rows with a retry quick.
    m_engine->queue(engineAnswer, {}, { { "Retry-After", "1" } });
    // A busy engine is busy again on its one retry.
    if (engineAnswer.startsWith('5'))
        m_engine->queue(engineAnswer, {}, { { "Retry-After", "1" } });

    const Result result = indexNow(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // A row that is refused must leave this at 0, and the row with a busy engine expects 2.
    QCOMPARE(m_engine->requests().size(), posts);
    // Codes 0, 1 and 75 come from runs that got as far as results, which go to standard output.
    // With the others the message is an error and is looked for on standard error.
    const bool posted = exitCode <= 1 || exitCode == 75;
    QVERIFY2((posted ? result.out : result.err).contains(said),
             qPrintable(result.out + result.err));
    if (exitCode == 2) {
        // Bad input is told in a line of its own, before the site is asked anything.
        QVERIFY(lines(result.err).last().startsWith(QLatin1String("quorvel indexnow: "))
                || lines(result.err).last().startsWith(QLatin1String("Try ")));
        // Holds for code 2 alone: 3 means that the site was asked and its key file was not right.
        QVERIFY(m_site->requests().isEmpty());
    }
    if (posts > 0) {
        // The key file lies at the top of the site under the key's own name, "/<key>.txt", and is
        // the first thing asked for.
        QCOMPARE(m_site->requests().first().path, "/" + kKey.toUtf8() + ".txt");
        const QJsonObject body =
            QJsonDocument::fromJson(m_engine->requests().first().body).object();
        QCOMPARE(body.value("key").toString(), kKey);
        QCOMPARE(body.value("urlList").toArray(), QJsonArray { siteUrl(QStringLiteral("/news")) });
    }
}

void tst_CommandLine::indexNowJsonParsesBack()
{
    m_site->queue("200 OK", kKey.toUtf8());
    m_engine->queue("202 Accepted");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Result result = indexNow({ QStringLiteral("--key"), kKey, QStringLiteral("--json"),
                                     siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b")),
                                     siteUrl(QStringLiteral("/a#again")) });
    QCOMPARE(result.exitCode, 0);
    const QStringList out = lines(result.out);
    // The URLs for one engine travel in one post, so they make one line.
    QCOMPARE(out.size(), 1);
    QJsonParseError error;
    const QJsonObject line = QJsonDocument::fromJson(out.first().toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(line.value("endpoint").toString(), QStringLiteral("local"));
    // For indexnow this field holds the engine's address, where submit puts the site's.
    QCOMPARE(line.value("url").toString(), m_engine->address());
    QCOMPARE(line.value("urls").toInt(), 2); // the fragment is dropped, so /a comes once
    QCOMPARE(line.value("status").toInt(), 202);
    QCOMPARE(line.value("ok").toBool(), true);
    QVERIFY(line.value("outcome").toString().startsWith(QLatin1String("Received")));
    const QDateTime time = QDateTime::fromString(line.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc().addSecs(1));
}

void tst_CommandLine::indexNowDryRunPostsNothing()
{
    const QStringList urls { siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b")) };
    // No answer for the key file is queued yet, as a dry run does not ask for it.
    Result result =
        indexNow(QStringList { QStringLiteral("--key"), kKey, QStringLiteral("--dry-run") } + urls);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(
        lines(result.out),
        (QStringList { QStringLiteral("local (%1): would post 2 URLs:").arg(m_engine->address()),
                       "  " + urls[0], "  " + urls[1] }));
    result = indexNow(QStringList { QStringLiteral("--key"), kKey, QStringLiteral("--dry-run"),
                                    QStringLiteral("--json") }
                      + urls);
    QCOMPARE(result.exitCode, 0);
    const QJsonObject line = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(line.value("urlList").toArray(), QJsonArray::fromStringList(urls));
    // Null because nobody was asked. isNull() is false for a missing field, so the field has to be
    // there.
    QVERIFY(line.value("status").isNull());
    // Neither the engine nor the site heard anything, and nothing went into the history.
    QVERIFY(m_engine->requests().isEmpty());
    QVERIFY(m_site->requests().isEmpty());
    // The same URLs are now sent for real. Had the dry run recorded them, the program would leave
    // them out as already received and the engine would get no post.
    m_site->queue("200 OK", kKey.toUtf8());
    QCOMPARE(indexNow(QStringList { QStringLiteral("--key"), kKey } + urls).exitCode, 0);
    QCOMPARE(m_engine->requests().size(), 1);
}

void tst_CommandLine::indexNowUrlsFromStandardInput()
{
    m_site->queue("200 OK", kKey.toUtf8());
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    // The "-" after --urls makes the program read the list from its standard input.
    m_installation->start(process,
                          { QStringLiteral("indexnow"), QStringLiteral("--site"),
                            siteUrl(QString()), QStringLiteral("--endpoint"),
                            QStringLiteral("local"), QStringLiteral("--key"), kKey,
                            QStringLiteral("--urls"), QStringLiteral("-") });
    QVERIFY(process.waitForStarted(kProcessTimeoutMs));
    // Mixes Windows and Unix line ends, a blank line, a space inside a path and an address that is
    // not HTTP. The blank line is skipped silently, the space becomes %20, and the ftp line is
    // left out with a message while the rest is sent.
    process.write((siteUrl(QStringLiteral("/a")) + "\r\n\r\n" + siteUrl(QStringLiteral("/b c"))
                   + "\nftp://127.0.0.1/x\n")
                      .toUtf8());
    // Tells the program that the list is complete; without it the program would go on waiting for
    // more lines.
    process.closeWriteChannel();
    const Result result = Installation::wait(process, finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_engine->requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(m_engine->requests().first().body).object();
    QCOMPARE(body.value("urlList").toArray(),
             (QJsonArray { siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b%20c")) }));
    QVERIFY2(result.err.contains(QLatin1String("left out ftp://127.0.0.1/x")),
             qPrintable(result.err));
}

void tst_CommandLine::indexNowKeepsTheNewKey()
{
    Result result = m_installation->run({ QStringLiteral("indexnow"), QStringLiteral("--site"),
                                          siteUrl(QString()), QStringLiteral("--new-key") });
    QCOMPARE(result.exitCode, 0);
    // The key is all that goes to standard output, so a script can capture it. The advice on where
    // to put the file goes to standard error.
    const QString key = result.out.trimmed();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch(),
             qPrintable(key));
    QVERIFY(result.err.contains(siteUrl(QStringLiteral("/%1.txt").arg(key))));
    // The key has just been made, so its file cannot be on the site yet and a check would be bound
    // to fail.
    QVERIFY(m_site->requests().isEmpty());

    // The next run needs no --key: the kept one is checked and posted.
    m_site->queue("200 OK", key.toUtf8());
    result = indexNow({ siteUrl(QStringLiteral("/a")) });
    QCOMPARE(result.exitCode, 0);
    // The path shows that the kept key was used for the check, and the body below that the same
    // one was posted.
    QCOMPARE(m_site->requests().first().path, "/" + key.toUtf8() + ".txt");
    QCOMPARE(
        QJsonDocument::fromJson(m_engine->requests().first().body).object().value("key").toString(),
        key);
}

void tst_CommandLine::indexNowHistorySharedWithTheWindow()
{
    // Sent by the command: the window's logic leaves it out.
    m_site->queue("200 OK", kKey.toUtf8());
    // A received post writes /a into the history file, which the block below then opens from this
    // process.
    QCOMPARE(indexNow({ QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")) }).exitCode,
             0);
    {
        // Lives only in this block, so it is closed before the program opens the same file again.
        SubmissionHistory history(m_installation->historyPath());
        QVERIFY(history.isOpen());
        const auto filtered = history.filter(
            m_engine->address(),
            { { siteUrl(QStringLiteral("/a")), {} }, { siteUrl(QStringLiteral("/b")), {} } },
            QDateTime::currentDateTimeUtc(), false);
        // Only /b is left: the engine received /a a moment ago, through the program.
        QCOMPARE(filtered.toSend, (QList<AnnouncedUrl> { { siteUrl(QStringLiteral("/b")), {} } }));

        // Sent by the window's run: the command leaves it out.
        Announcement announcement(&history);
        // The plan names the same site, key and engine address as the command's runs. The history
        // is kept by engine address, so a different one would not count as the same engine.
        AnnouncementPlan plan;
        plan.origin = QUrl(siteUrl(QString()));
        plan.key = kKey;
        plan.urls = { { siteUrl(QStringLiteral("/b")), {} } };
        plan.endpoints = { { QStringLiteral("local"), QStringLiteral("local"),
                             QUrl(m_engine->address()) } };
        // Connected before start(), so the signal cannot be missed, and the wait keeps the local
        // servers answering.
        QSignalSpy done(&announcement, &Announcement::finished);
        QVERIFY(announcement.start(plan));
        QVERIFY(done.wait(kProcessTimeoutMs));
        QVERIFY(announcement.results().first().received);
    }
    // One post came from the program and one from the Announcement in this process.
    QCOMPARE(m_engine->requests().size(), 2);

    m_site->queue("200 OK", kKey.toUtf8());
    // Between them the two runs covered both URLs, so nothing is left to send.
    const Result result = indexNow({ QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")),
                                     siteUrl(QStringLiteral("/b")) });
    // Nothing new is no failure: a deploy that changed nothing goes on.
    QCOMPARE(result.exitCode, 0);
    // Still two: the engine was not asked again. The news goes to standard error, and standard
    // output stays empty as there is no result.
    QCOMPARE(m_engine->requests().size(), 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err,
             QStringLiteral("Nothing new to announce: 2 URLs received less than 24 hours ago.\n"));
    // --again sends them all the same.
    m_site->queue("200 OK", kKey.toUtf8());
    QCOMPARE(indexNow({ QStringLiteral("--key"), kKey, QStringLiteral("--again"),
                        siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b")) })
                 .exitCode,
             0);
    // The third post shows that --again sends what the history would leave out.
    QCOMPARE(m_engine->requests().size(), 3);
}

void tst_CommandLine::indexNowCtrlCRecordsWhatWasReceived()
{
    // Two engines: the first receives, the second never answers until Ctrl-C.
    EndpointServer silent;
    QVERIFY(silent.listen());
    silent.setSilent(true);
    // Replaces the endpoints of init(), so "local" is named again beside the new one.
    QVERIFY(
        m_installation->setIndexNowEndpoints({ { QStringLiteral("local"), m_engine->address() },
                                               { QStringLiteral("silent"), silent.address() } }));
    m_site->queue("200 OK", kKey.toUtf8());
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    m_installation->start(
        process,
        { QStringLiteral("indexnow"), QStringLiteral("--site"), siteUrl(QString()),
          QStringLiteral("--endpoint"), QStringLiteral("local"), QStringLiteral("--endpoint"),
          QStringLiteral("silent"), QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")) });
    // Once the silent engine holds its request, the run can end only through the signal. The test
    // counts on the first engine's answer being in by then.
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 1, kProcessTimeoutMs);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);

    const Result result = Installation::wait(process, finished);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(result.exitCode, 130);
    const QStringList out = lines(result.out);
    // The cancelled post gets a line as well, so each engine asked is accounted for.
    QCOMPARE(out.size(), 2);
    QVERIFY(out[0].startsWith(QLatin1String("local: 1 URL: Received")));
    QVERIFY2(out[1].startsWith(QLatin1String("silent: 1 URL: ")), qPrintable(out[1]));

    // What the first engine received is recorded; the second is tried again next time.
    SubmissionHistory history(m_installation->historyPath());
    const QList<AnnouncedUrl> page { { siteUrl(QStringLiteral("/a")), {} } };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The two engines are judged apart: the same page is left out for the one that received it and
    // still due for the one that did not answer.
    QVERIFY(history.filter(m_engine->address(), page, now, false).toSend.isEmpty());
    QCOMPARE(history.filter(silent.address(), page, now, false).toSend, page);
}

void tst_CommandLine::submitNamesWhatTheProfileLacks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("said");
    QTest::newRow("no e-mail address") << "www.example.org"
                                       << ""
                                       << "lacks the e-mail address;";
    QTest::newRow("no site address") << ""
                                     << "owner@example.org"
                                     << "lacks the site address;";
    // When both are missing one message names them together, so the user need not run the command
    // twice to learn of the second.
    QTest::newRow("neither") << ""
                             << ""
                             << "lacks the site address and the e-mail address;";
}

void tst_CommandLine::submitNamesWhatTheProfileLacks()
{
    QFETCH(QString, url);
    QFETCH(QString, email);
    QFETCH(QString, said);
    // Starts from a complete profile and changes just these two fields, so nothing else can be the
    // cause of the refusal.
    SiteDetails details = siteDetails();
    details.url = url;
    details.email = email;
    QVERIFY(m_installation->addProfile(QStringLiteral("Half"), details));
    // No engines are named. The profile has to be refused before any engine is asked.
    const Result result = m_installation->run(
        { QStringLiteral("submit"), QStringLiteral("--profile"), QStringLiteral("Half") });
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(QStringLiteral("profile \"Half\" ") + said),
             qPrintable(result.err));
    QVERIFY(m_ok->requestLines().isEmpty());
}

void tst_CommandLine::indexNowExitCodeOverAllPosts_data()
{
    // What each of two engines answers, in turn; a busy one is tried once more.
    QTest::addColumn<QByteArrayList>("first");
    QTest::addColumn<QByteArrayList>("second");
    QTest::addColumn<int>("exitCode");
    const QByteArray ok("200 OK");
    const QByteArray busy("503 Service Unavailable");
    const QByteArray rejected("422 Unprocessable Entity");
    // The length of a list is also the number of posts that engine must get: a busy answer is
    // followed by one more, others are not.
    QTest::newRow("both received") << QByteArrayList { ok } << QByteArrayList { ok } << 0;
    QTest::newRow("the first rejects") << QByteArrayList { rejected } << QByteArrayList { ok } << 1;
    QTest::newRow("the second rejects")
        << QByteArrayList { ok } << QByteArrayList { rejected } << 1;
    // A retry that succeeds wipes out the first failure, so the run counts as a full success.
    QTest::newRow("busy, then received on the retry")
        << QByteArrayList { busy, ok } << QByteArrayList { busy, ok } << 0;
    QTest::newRow("the first stays busy")
        << QByteArrayList { busy, busy } << QByteArrayList { ok } << 75;
    // The same pair is tried in both orders, as the code must not depend on which engine comes
    // last. The rejection wins because a later run would not cure it.
    QTest::newRow("busy and rejected: 1 wins")
        << QByteArrayList { busy, busy } << QByteArrayList { rejected } << 1;
    QTest::newRow("rejected and busy: 1 wins")
        << QByteArrayList { rejected } << QByteArrayList { busy, busy } << 1;
}

void tst_CommandLine::indexNowExitCodeOverAllPosts()
{
    QFETCH(QByteArrayList, first);
    QFETCH(QByteArrayList, second);
    QFETCH(int, exitCode);
    EndpointServer other;
    QVERIFY(other.listen());
    QVERIFY(m_installation->setIndexNowEndpoints({ { QStringLiteral("local"), m_engine->address() },
                                                   { QStringLiteral("other"), other.address() } }));
    // Retry-After goes out with each answer, but only a busy one makes the program wait for it.
    for (const QByteArray &status : first)
        m_engine->queue(status, {}, { { "Retry-After", "1" } });
    for (const QByteArray &status : second)
        other.queue(status, {}, { { "Retry-After", "1" } });
    m_site->queue("200 OK", kKey.toUtf8());

    const Result result = m_installation->run(
        { QStringLiteral("indexnow"), QStringLiteral("--site"), siteUrl(QString()),
          QStringLiteral("--endpoint"), QStringLiteral("local"), QStringLiteral("--endpoint"),
          QStringLiteral("other"), QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")) });
    QCOMPARE(result.exitCode, exitCode);
    // Every post of the run gets its own retry, not only the first that needs one.
    QCOMPARE(m_engine->requests().size(), first.size());
    QCOMPARE(other.requests().size(), second.size());
    // A retry adds no line: each engine has one result, its last.
    QCOMPARE(lines(result.out).size(), 2);
    for (const auto &[label, answers] :
         { std::pair { "local", first }, std::pair { "other", second } }) {
        const QString waiting = QStringLiteral("%1: busy, trying again in 1 s").arg(label);
        // The notice must appear exactly when the engine's first answer was the busy one. Its "1
        // s" is the wait that the engine asked for.
        QCOMPARE(result.err.contains(waiting), answers.first() == "503 Service Unavailable");
    }
}

void tst_CommandLine::indexNowWithoutAnswerRecordsNothing()
{
    // A port where nothing listens: the connection is refused, no HTTP answer comes.
    EndpointServer gone;
    // Listening for a moment yields a free port and a well-formed address. After close() the
    // address stays usable while connections to it are refused.
    QVERIFY(gone.listen());
    const QString address = gone.address();
    gone.close();
    m_site->queue("200 OK", kKey.toUtf8());
    // The endpoint is given as an address here, not as an id from engines.json.
    const Result result = m_installation->run(
        { QStringLiteral("indexnow"), QStringLiteral("--site"), siteUrl(QString()),
          QStringLiteral("--endpoint"), address, QStringLiteral("--key"), kKey,
          QStringLiteral("--json"), siteUrl(QStringLiteral("/a")) });
    // No answer counts as a passing trouble, like a busy engine, so a later run may succeed.
    QCOMPARE(result.exitCode, 75);
    const QStringList out = lines(result.out);
    QCOMPARE(out.size(), 1);
    const QJsonObject line = QJsonDocument::fromJson(out.first().toUtf8()).object();
    // The field must be present and null. Checking only one of the two would let a missing field
    // or a made-up status through.
    QVERIFY(line.contains("status"));
    QVERIFY(line.value("status").isNull());
    // The default is the opposite of what is expected, so a missing "ok" fails too.
    QCOMPARE(line.value("ok").toBool(true), false);
    QCOMPARE(line.value("urlList").toArray(), QJsonArray { siteUrl(QStringLiteral("/a")) });

    SubmissionHistory history(m_installation->historyPath());
    const QList<AnnouncedUrl> page { { siteUrl(QStringLiteral("/a")), {} } };
    // The page is still due, so the next run sends it without --again.
    QCOMPARE(history.filter(address, page, QDateTime::currentDateTimeUtc(), false).toSend, page);
}

void tst_CommandLine::indexNowNothingNewAndKeyCheckAsJson()
{
    const QStringList post { QStringLiteral("--key"), kKey, QStringLiteral("--json"),
                             siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b")) };
    m_site->queue("200 OK", kKey.toUtf8());
    Result result = indexNow(post);
    QCOMPARE(result.exitCode, 0);
    // value(0) gives an empty text when there is no line, so a missing result fails the comparison
    // instead of reading past the list's end.
    QCOMPARE(QJsonDocument::fromJson(lines(result.out).value(0).toUtf8())
                 .object()
                 .value("urlList")
                 .toArray(),
             (QJsonArray { siteUrl(QStringLiteral("/a")), siteUrl(QStringLiteral("/b")) }));

    // The same again: nothing new, one object, and success.
    m_site->queue("200 OK", kKey.toUtf8());
    result = indexNow(post);
    QCOMPARE(result.exitCode, 0);
    // Still one, from the first run: the second left both URLs out.
    QCOMPARE(m_engine->requests().size(), 1);
    QStringList out = lines(result.out);
    QCOMPARE(out.size(), 1);
    QJsonObject object = QJsonDocument::fromJson(out.first().toUtf8()).object();
    QCOMPARE(object.value("nothingNew").toBool(), true);
    QCOMPARE(object.value("ok").toBool(), true);
    // toInt(-1) tells a missing field from a real 0.
    QCOMPARE(object.value("urls").toInt(-1), 0);
    QCOMPARE(object.value("outcome").toString(),
             QStringLiteral("Nothing new to announce: 2 URLs received less than 24 hours ago."));
    // People get the same sentence on standard error, while the object on standard output is for
    // the script.
    QCOMPARE(lines(result.err), QStringList { object.value("outcome").toString() });

    // A key file that is not served: one object saying so, and exit 3.
    m_site->queue("404 Not Found");
    // Both URLs are already in the history, so "nothing new" would apply here too. The failed key
    // check must win, so it comes first.
    result = indexNow(post);
    QCOMPARE(result.exitCode, 3);
    out = lines(result.out);
    QCOMPARE(out.size(), 1);
    object = QJsonDocument::fromJson(out.first().toUtf8()).object();
    QCOMPARE(object.value("keyCheck").toBool(true), false);
    QCOMPARE(object.value("ok").toBool(true), false);
    // In this object the address is the key file's, the one the user has to put right.
    QCOMPARE(object.value("url").toString(), siteUrl(QStringLiteral("/%1.txt").arg(kKey)));
    QVERIFY(!object.value("outcome").toString().isEmpty());
    QCOMPARE(m_engine->requests().size(), 1);
}

void tst_CommandLine::indexNowCtrlCWhileSitemapsAreRead()
{
    // This server answers by path, which the test needs: the key file and robots.txt are served,
    // and only the sitemap stays without an answer.
    LocalSiteServer site;
    QVERIFY(site.listen());
    site.serve("/" + kKey.toUtf8() + ".txt", kKey.toUtf8());
    site.serve("/robots.txt", "Sitemap: " + site.url("/sitemap.xml").toUtf8() + "\n");
    LocalSiteServer::Response never;
    never.behaviour = LocalSiteServer::Response::Behaviour::Silent;
    site.serve("/sitemap.xml", never);

    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    // No URL and no --urls is given, so the program looks for the site's sitemaps itself, by way
    // of robots.txt.
    m_installation->start(process,
                          { QStringLiteral("indexnow"), QStringLiteral("--site"), site.origin(),
                            QStringLiteral("--endpoint"), QStringLiteral("local"),
                            QStringLiteral("--key"), kKey });
    // The request for the sitemap shows that the program is past the key check and busy reading,
    // which is the moment to interrupt.
    QTRY_VERIFY_WITH_TIMEOUT(site.requestedPaths().contains("/sitemap.xml"), kProcessTimeoutMs);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    const Result result = Installation::wait(process, finished);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(result.exitCode, 130);
    // Stopped before the list of URLs was complete, the program must not post part of it.
    QVERIFY(m_engine->requests().isEmpty());
}

void tst_CommandLine::indexNowSkippedLinesCountedNotListed()
{
    // 30 lines of another host and 2 that are not UTF-8 among one good line.
    QByteArray list = siteUrl(QStringLiteral("/good")).toUtf8() + "\n";
    // This line has two faults: another host, and a byte that is not UTF-8. It is reported for the
    // second, so the encoding is judged first.
    list += QByteArray("http://elsewhere.example/caf\xe9\n");
    for (int i = 0; i < 30; ++i)
        list += "http://elsewhere.example/" + QByteArray::number(i) + "\n";
    list += QByteArray("\xff\xfe\n");
    QFile file(m_installation->filePath(QStringLiteral("urls.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(list) == list.size());
    // Writes out what QFile still holds, so the program reads the whole list.
    file.close();

    m_site->queue("200 OK", kKey.toUtf8());
    const Result result =
        indexNow({ QStringLiteral("--key"), kKey, QStringLiteral("--urls"), file.fileName() });
    // One good URL is enough for success; lines left out are told but do not change the exit code.
    QCOMPARE(result.exitCode, 0);
    const QJsonObject body = QJsonDocument::fromJson(m_engine->requests().first().body).object();
    // The line with a Latin-1 byte is left out, not posted as some other address.
    QCOMPARE(body.value("urlList").toArray(), QJsonArray { siteUrl(QStringLiteral("/good")) });

    const QStringList err = lines(result.err);
    // The line that sums up says "and 12 more left out" and does not contain this text, so only
    // the lines shown one by one are counted.
    const QStringList leftOut = err.filter(QStringLiteral("quorvel indexnow: left out "));
    // 33 lines were written and one is good, so 32 are left out: 20 are shown and the last line
    // counts the other 12.
    QCOMPARE(leftOut.size(), 20);
    // The byte that cannot be decoded is shown as \xE9, so the user can find the line in the file.
    QCOMPARE(leftOut.first(),
             QStringLiteral("quorvel indexnow: left out http://elsewhere.example/caf\\xE9: not "
                            "UTF-8"));
    QVERIFY2(err.contains(QStringLiteral("quorvel indexnow: \u2026 and 12 more left out (32 lines "
                                         "in all: 30 another host than the site's, 2 not "
                                         "UTF-8).")),
             qPrintable(result.err));
}

void tst_CommandLine::indexNowOneEngineWithAndWithoutSlash()
{
    m_site->queue("200 OK", kKey.toUtf8());
    // Names one engine three ways: its bare address, the same with a slash at the end, and the id
    // "local" from engines.json.
    const Result result = m_installation->run(
        { QStringLiteral("indexnow"), QStringLiteral("--site"), siteUrl(QString()),
          QStringLiteral("--endpoint"), m_engine->address(), QStringLiteral("--endpoint"),
          m_engine->address() + QLatin1Char('/'), QStringLiteral("--endpoint"),
          QStringLiteral("local"), QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")) });
    QCOMPARE(result.exitCode, 0);
    // Three posts of the same URLs would be noise to the engine, so the spellings have to be
    // recognised as one.
    QCOMPARE(m_engine->requests().size(), 1);
    QCOMPARE(lines(result.out).size(), 1);
}

void tst_CommandLine::indexNowEnginesJsonOfTheUser_data()
{
    // ENGINE in a row stands for the local engine's address, which the test fills in.
    QTest::addColumn<QByteArray>("userFile"); // ~/.config/quorvel/engines.json; empty: none
    QTest::addColumn<QString>("endpointId");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // "local" (beside the program) points at the test's engine; "user" is the user's own.
    QTest::newRow("the user's entry is added to those beside the program")
        << QByteArray(R"({"indexnow": {"user": {"label": "user", "endpoint": "ENGINE"}}})")
        << "user" << 0 << "user: 1 URL: Received.";
    // The user's file has an "indexnow" part without "local", which must not remove the entry
    // beside the program.
    QTest::newRow("an entry beside the program stays when the user's file has others")
        << QByteArray(R"({"indexnow": {"user": {"label": "user", "endpoint": "ENGINE"}}})")
        << "local" << 0 << "local: 1 URL: Received.";
    // Entries are merged field by field: the user's file gives only a label, and the endpoint
    // still comes from the file beside the program.
    QTest::newRow("the user's file wins for the same entry")
        << QByteArray(R"({"indexnow": {"local": {"label": "mine"}}})") << "local" << 0
        << "mine: 1 URL: Received.";
    // The label is a number. The command stops instead of falling back to the good entry beside
    // the program, so the user learns of the mistake.
    QTest::newRow("a broken user's file stops the command")
        << QByteArray(R"({"indexnow": {"local": {"label": 5}}})") << "local" << 2
        << "quorvel/engines.json: \"label\" of IndexNow endpoint \"local\" must be a text.";
    QTest::newRow("a user's file that is no JSON stops the command")
        << QByteArray("{\"indexnow\": ") << "local" << 2 << "quorvel/engines.json: not valid JSON";
}

void tst_CommandLine::indexNowEnginesJsonOfTheUser()
{
    QFETCH(QByteArray, userFile);
    QFETCH(QString, endpointId);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("quorvel")));
    QFile file(config.filePath(QStringLiteral("quorvel/engines.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Rows without the placeholder are written unchanged.
    file.write(userFile.replace("ENGINE", m_engine->address().toUtf8()));
    file.close();
    QProcessEnvironment environment = noDisplay();
    // Moves the place of the user's settings into the test's folder, so the file written above is
    // found and the one of whoever runs the tests is not.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    m_site->queue("200 OK", kKey.toUtf8());
    const Result result =
        m_installation->run({ QStringLiteral("indexnow"), QStringLiteral("--site"),
                              siteUrl(QString()), QStringLiteral("--endpoint"), endpointId,
                              QStringLiteral("--key"), kKey, siteUrl(QStringLiteral("/a")) },
                            environment);
    QCOMPARE(result.exitCode, exitCode);
    // Success is told on standard output and a refused file on standard error, so the text has to
    // be in the right one.
    QVERIFY2((exitCode == 0 ? result.out : result.err).contains(said),
             qPrintable(result.out + result.err));
    QCOMPARE(m_engine->requests().size(), exitCode == 0 ? 1 : 0);
    if (exitCode == 2) {
        // Named whole, so the user finds the file.
        QVERIFY(result.err.contains(file.fileName()));
        // The settings are read before the first request, so a broken file stops the run before
        // even the key file is asked for.
        QVERIFY(m_site->requests().isEmpty());
    }
}

// The tests run under a QCoreApplication: they get the event loop their servers need without
// needing a display themselves.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
