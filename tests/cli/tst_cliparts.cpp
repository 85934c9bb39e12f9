/*
 * Exercises the command's building blocks directly, in one process and without starting the
 * program. Tables of rows drive most tests: Qt Test calls a slot ending in _data first and then
 * the slot of the same name once a row, which fetches the columns by name. The other tests build
 * their own input, such as a million skipped lines or each terminal width up to 120. The console
 * test writes into real pipes and reads them back between calls, because when a line goes out
 * matters there as much as what it says.
 */
#include "cli/CloseMatches.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/IndexNow.h"
#include "cli/ProgressLine.h"
#include "cli/SkippedLines.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One end of a pipe to write to, the other read without waiting: what a script piping the
// command's output has received so far.
class Pipe
{
public:
    // The constructor cannot report a failure, so a test has to ask isOk() before it uses the
    // ends.
    Pipe()
    {
        // The order matters: the two fcntl calls need descriptors that only a successful pipe2
        // fills in, and && stops at the first failure. F_SETPIPE_SZ returns the size it set, hence
        // the test for more than 0 where the others return 0.
        m_ok = ::pipe2(m_fds, O_CLOEXEC) == 0
            && ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK) == 0
            // Room for all a test writes, so that no write waits for a reader.
            && ::fcntl(m_fds[1], F_SETPIPE_SZ, 1024 * 1024) > 0;
    }
    // When pipe2 failed both descriptors are still -1, and close() merely returns an error for
    // them.
    ~Pipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    bool isOk() const { return m_ok; }
    int writeEnd() const { return m_fds[1]; }
    // Empties the pipe, so each call returns only what was written since the one before. The
    // writing end stays open in this process, so the loop ends when the non-blocking read finds
    // nothing and returns -1; a blocking read would hang there.
    QByteArray received()
    {
        QByteArray all;
        char buffer[65536];
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    int m_fds[2] = { -1, -1 };
    bool m_ok = false;
};

} // namespace

class tst_CliParts : public QObject
{
    Q_OBJECT

private slots:
    void editDistances_data();
    void editDistances();
    void closeMatchesFound_data();
    void closeMatchesFound();
    void progressLines_data();
    void progressLines();
    void progressLineFitsAnyWidth();
    void commandLineWanted_data();
    void commandLineWanted();
    void skippedLinesCountedBeyondTheShown();
    void exitCodeOverAllPosts_data();
    void exitCodeOverAllPosts();
    void consoleHoldsABlockUntilItEnds();
};

void tst_CliParts::skippedLinesCountedBeyondTheShown()
{
    SkippedLines skipped;
    QVERIFY(skipped.messages().isEmpty());
    for (int i = 0; i < 3; ++i)
        skipped.add(QStringLiteral("line %1").arg(i), QStringLiteral("another host"));
    QCOMPARE(skipped.messages(),
             QStringList({ "left out line 0: another host", "left out line 1: another host",
                           "left out line 2: another host" }));

    // A million more: the first 20 are shown, the rest counted by reason.
    for (int i = 3; i < 1'000'000; ++i)
        skipped.add(QStringLiteral("line %1").arg(i),
                    i % 2 ? QStringLiteral("not UTF-8") : QStringLiteral("another host"));
    // The total counts the lines shown as well as those only counted.
    QCOMPARE(skipped.total(), 1'000'000);
    const QStringList messages = skipped.messages();
    // One entry for each line shown, plus a last one that sums up.
    QCOMPARE(messages.size(), SkippedLines::kShown + 1);
    // Index 19 is the last line shown in full; 19 is odd, so the loop gave it the reason "not
    // UTF-8".
    QCOMPARE(messages.at(19), QStringLiteral("left out line 19: not UTF-8"));
    QCOMPARE(messages.last(),
             QStringLiteral("\u2026 and 999980 more left out (1000000 lines in "
                            "all: 500001 another host, 499999 not UTF-8)."));
}

void tst_CliParts::exitCodeOverAllPosts_data()
{
    // Each post: 'r' received, 'x' rejected, 't' temporary (busy after its retry, no answer).
    QTest::addColumn<QString>("posts");
    QTest::addColumn<int>("code");
    QTest::newRow("all received") << "rrr" << 0;
    // A rejection gives 1 wherever it stands among the posts, and the last two rows show that it
    // also outweighs a temporary failure in either order. 75 is left for runs whose only trouble
    // may pass.
    QTest::newRow("a rejection first") << "xr" << 1;
    QTest::newRow("a rejection last") << "rrx" << 1;
    QTest::newRow("temporary only") << "rt" << 75;
    QTest::newRow("temporary, then a rejection") << "tx" << 1;
    QTest::newRow("a rejection, then temporary") << "xt" << 1;
}

void tst_CliParts::exitCodeOverAllPosts()
{
    QFETCH(QString, posts);
    QFETCH(int, code);
    QList<BatchResult> results;
    // An 'x' sets neither flag, which is how a rejection looks to exitCodeOf().
    for (const QChar post : posts) {
        BatchResult result;
        result.received = post == u'r';
        result.temporary = post == u't';
        results.append(result);
    }
    QCOMPARE(IndexNow::exitCodeOf(results), code);
}

void tst_CliParts::editDistances_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << "google.com"
                          << "google.com" << 0;
    QTest::newRow("one dropped") << "gogle.com"
                                 << "google.com" << 1;
    QTest::newRow("one replaced") << "lycos.con"
                                  << "lycos.com" << 1;
    // A swap is no edit of its own: "ilne" becomes "line" by replacing i with l and l with i, so
    // it costs 2.
    QTest::newRow("swapped letters") << "ilne"
                                     << "line" << 2;
    // With one side empty the distance is the other's length, here three insertions.
    QTest::newRow("empty") << ""
                           << "msn" << 3;
    QTest::newRow("nothing alike") << "abc"
                                   << "xyz" << 3;
}

void tst_CliParts::editDistances()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    QCOMPARE(editDistance(a, b), distance);
    // Turning one word into the other costs the same both ways, so the order of the arguments must
    // not matter.
    QCOMPARE(editDistance(b, a), distance);
}

void tst_CliParts::closeMatchesFound_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("matches");
    const QStringList engines { "excite.com", "excite.co.uk", "google.com", "go.com", "lycos.com" };
    // The nearest comes first: google.com is one insertion away, go.com three deletions ("gle").
    QTest::newRow("slips") << "gogle.com" << engines << QStringList { "google.com", "go.com" };
    // A word that begins a candidate matches although the rest of it is missing. go.com, four
    // edits away from "google", is not offered.
    QTest::newRow("prefix") << "google" << engines << QStringList { "google.com" };
    QTest::newRow("prefix of several, in table order")
        << "excite" << engines << QStringList { "excite.com", "excite.co.uk" };
    // "my site" differs from the word in letter case alone, so it moves ahead of "My site 2",
    // which stands first among the candidates.
    QTest::newRow("letter case first") << "My Site" << QStringList { "My site 2", "my site" }
                                       << QStringList { "my site", "My site 2" };
    QTest::newRow("nothing close") << "altavista" << engines << QStringList {};
    QTest::newRow("empty word") << "" << engines << QStringList {};
    // The empty text is only two deletions away from "ab", yet it is no suggestion worth making.
    QTest::newRow("empty candidate ignored") << "ab" << QStringList { "" } << QStringList {};
}

void tst_CliParts::closeMatchesFound()
{
    QFETCH(QString, word);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, matches);
    QCOMPARE(closeMatches(word, candidates), matches);
}

void tst_CliParts::progressLines_data()
{
    QTest::addColumn<int>("msLeft");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    // The rows describe a pause of 5000 ms, as progressLines() passes it. At 80 columns the bar
    // has 30 cells.
    QTest::newRow("start of the pause")
        << 5000 << 80 << "1/3 done  google.com  [------------------------------]  5 s left";
    // Seconds are rounded up and cells down: 2001 ms left shows 3 s, and 2999 of 5000 ms gone fill
    // 17.99 of 30 cells, drawn as 17.
    QTest::newRow("seconds round up")
        << 2001 << 80 << "1/3 done  google.com  [#################-------------]  3 s left";
    QTest::newRow("pause over")
        << 0 << 80 << "1/3 done  google.com  [##############################]  0 s left";
    // The text around the bar takes 34 columns with its brackets, and one column stays free, so 50
    // columns leave 15 cells; half the pause fills 7 of them.
    QTest::newRow("narrow: bar shrinks")
        << 2500 << 50 << "1/3 done  google.com  [#######--------]  3 s left";
    QTest::newRow("narrower: no bar") << 2500 << 40 << "1/3 done  google.com  3 s left";
    // Once the bar is gone the label gives way: four of its letters make a line of 24 characters
    // in 25 columns, while the count and the seconds stay whole.
    QTest::newRow("label cut") << 2500 << 25 << "1/3 done  goog  3 s left";
}

void tst_CliParts::progressLines()
{
    QFETCH(int, msLeft);
    QFETCH(int, width);
    QFETCH(QString, line);
    QCOMPARE(progressLine(1, 3, QStringLiteral("google.com"), msLeft, 5000, width), line);
}

void tst_CliParts::progressLineFitsAnyWidth()
{
    // A line as wide as the terminal wraps and can no longer be redrawn in place.
    for (int width = 0; width <= 120; ++width) {
        const QString line =
            progressLine(12, 24, QStringLiteral("nationaldirectory.com"), 1234, 5000, width);
        // For widths 0 and 1 the bound is 1, so only an empty line passes.
        QVERIFY2(line.size() < std::max(width, 1), qPrintable(QString::number(width)));
    }
}

void tst_CliParts::commandLineWanted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("no arguments: the window") << QStringList {} << false;
    QTest::newRow("Qt's window options") << QStringList { "-platform", "offscreen" } << false;
    QTest::newRow("a command") << QStringList { "submit", "--profile", "x" } << true;
    // A mistyped command still counts as one, so the user reads an error in the terminal instead
    // of seeing a window open.
    QTest::newRow("a mistyped command") << QStringList { "sumbit" } << true;
    QTest::newRow("help") << QStringList { "--help" } << true;
    QTest::newRow("short help") << QStringList { "-h" } << true;
    QTest::newRow("version") << QStringList { "--version" } << true;
}

void tst_CliParts::commandLineWanted()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, wanted);
    // The byte arrays own the characters argv points to, so they must outlive it and stay
    // unchanged until isWanted() returns. The first entry is the program's name, as in main().
    QList<QByteArray> bytes { "quorvel" };
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    // Ends the array as C does for main(); the count passed on leaves this entry out.
    argv.push_back(nullptr);
    QCOMPARE(CommandLine::isWanted(int(bytes.size()), argv.data()), wanted);
}

void tst_CliParts::consoleHoldsABlockUntilItEnds()
{
    Pipe out;
    Pipe err;
    QVERIFY(out.isOk() && err.isOk());
    Console console(out.writeEnd(), err.writeEnd());
    // Outside a block each line goes out at once.
    console.out(QStringLiteral("alone"));
    QCOMPARE(out.received(), QByteArray("alone\n"));
    {
        const Console::Block block(console);
        console.out(QStringLiteral("a"));
        {
            const Console::Block inner(console);
            // The last character checks the encoding: it must arrive as the two UTF-8 bytes C3 A9.
            console.out(QStringLiteral("b \u00e9"));
        }
        QCOMPARE(out.received(), QByteArray()); // held until the outer block ends
        // Standard error may share a file with standard output: what came first goes first.
        console.error(QStringLiteral("problem"));
        QCOMPARE(out.received(), QByteArray("a\nb \xc3\xa9\n"));
        QCOMPARE(err.received(), QByteArray("problem\n"));
        // Writing an error let the held lines out but did not end the block: this line is held
        // again and arrives only when the block is destroyed.
        console.out(QStringLiteral("c"));
        QCOMPARE(out.received(), QByteArray());
    }
    QCOMPARE(out.received(), QByteArray("c\n"));

    // A block of any size holds only a little of it at a time, and loses nothing.
    QByteArray all;
    {
        const Console::Block block(console);
        // With its line break each line is 1000 bytes, so the 600 lines make 600000 and fit the
        // pipe's 1 MiB.
        const QString line(999, QLatin1Char('x'));
        for (int i = 0; i < 600; ++i)
            console.out(line);
        // Read while the block is still open: some of the output must have left already, but not
        // yet the whole.
        all = out.received();
        QVERIFY(all.size() > 0);
        QVERIFY(all.size() < 600 * 1000);
    }
    all += out.received();
    QCOMPARE(all, QByteArray(999, 'x').append('\n').repeated(600));
    QVERIFY(!console.outputFailed());
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_CliParts)
#include "tst_cliparts.moc"
