#include "sitemaps/UrlCleaner.h"

#include <QTest>

using Reason = UrlCleanResult::SkipReason;

class TestUrlCleaner : public QObject
{
    Q_OBJECT

private slots:
    void cleansOneLine_data();
    void cleansOneLine();
    void listKeepsOrderAndCountsWhatItDid();
    void badOriginSkipsEverything();
    void hostsWrittenInAsciiAreNotCounted();
    void shortcutGivesTheLongWaysAnswer_data();
    void shortcutGivesTheLongWaysAnswer();
    void shortcutAgreesOnEveryCharacter();
    void duplicatesFoundAmongMany();
};

namespace {

void compareResults(const UrlCleanResult &a, const UrlCleanResult &b)
{
    QCOMPARE(a.kept, b.kept);
    QCOMPARE(a.skipped.size(), b.skipped.size());
    for (qsizetype i = 0; i < a.skipped.size(); ++i) {
        QCOMPARE(a.skipped[i].text, b.skipped[i].text);
        QCOMPARE(a.skipped[i].reason, b.skipped[i].reason);
    }
    QCOMPARE(a.blankLines, b.blankLines);
    QCOMPARE(a.duplicates, b.duplicates);
    QCOMPARE(a.fragmentsDropped, b.fragmentsDropped);
    QCOMPARE(a.hostsConverted, b.hostsConverted);
    QCOMPARE(a.reencoded, b.reencoded);
}

// Cleans `lines` three times: with the shortcut for clean lines, without it, and handed over as
// UTF-8 (as a sitemap's addresses are), and compares all that cleaning tells: what was kept,
// what was skipped and why, which earlier URL a line repeats, and every count.
void compareWithAndWithoutShortcut(const QUrl &origin, const QStringList &lines)
{
    UrlCleaner fast(origin);
    UrlCleaner slow(origin);
    UrlCleaner bytes(origin);
    slow.setShortcut(false);
    for (const QString &line : lines) {
        const bool kept = slow.add(line);
        QCOMPARE(fast.add(line), kept);
        QCOMPARE(fast.duplicateOf(), slow.duplicateOf());
        const QByteArray utf8 = line.toUtf8();
        QCOMPARE(bytes.add(QByteArrayView(utf8)), kept);
        QCOMPARE(bytes.duplicateOf(), slow.duplicateOf());
        // The bytes' shortcut may leave more to the long way (a line that other blanks than
        // ASCII's surround), never less.
        if (bytes.isAlreadyClean(QByteArrayView(utf8)))
            QVERIFY(fast.isAlreadyClean(line));
        // A line the shortcut takes is one that the long way keeps exactly as written.
        if (fast.isAlreadyClean(line))
            QCOMPARE(cleanUrls({ line }, origin).kept, QStringList { line.trimmed() });
    }
    const UrlCleanResult b = slow.takeResult();
    compareResults(fast.takeResult(), b);
    compareResults(bytes.takeResult(), b);
}

} // namespace

void TestUrlCleaner::cleansOneLine_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kept"); // empty: skipped
    QTest::addColumn<int>("reason");
    const QString site = QStringLiteral("https://www.example.org");
    const auto keep = [&](const char *name, const QString &line, const QString &kept,
                          const QString &origin = {}) {
        QTest::newRow(name) << (origin.isEmpty() ? site : origin) << line << kept << -1;
    };
    const auto skip = [&](const char *name, const QString &line, Reason reason) {
        QTest::newRow(name) << site << line << QString() << int(reason);
    };

    keep("as it is", "https://www.example.org/a/b.html?x=1&y=2",
         "https://www.example.org/a/b.html?x=1&y=2");
    keep("blanks around", "  https://www.example.org/a\t", "https://www.example.org/a");
    keep("fragment dropped", "https://www.example.org/page#top", "https://www.example.org/page");
    keep("scheme and host in lower case", "HTTPS://WWW.Example.ORG/Page",
         "https://www.example.org/Page");
    keep("space encoded", "https://www.example.org/a b", "https://www.example.org/a%20b");
    keep("non-ASCII path encoded", QStringLiteral("https://www.example.org/z\u00fcrich"),
         "https://www.example.org/z%C3%BCrich");
    keep("query encoded", QStringLiteral("https://www.example.org/s?q=a b&x=\u00fc"),
         "https://www.example.org/s?q=a%20b&x=%C3%BC");
    keep("stray percent encoded", "https://www.example.org/100%", "https://www.example.org/100%25");
    keep("encoding kept", "https://www.example.org/a%2Fb", "https://www.example.org/a%2Fb");
    keep("default port dropped", "https://www.example.org:443/x", "https://www.example.org/x");
    keep("empty path", "https://www.example.org", "https://www.example.org/");
    keep("site on a port", "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x",
         "http://127.0.0.1:8080");
    const QString idn = QStringLiteral("https://b\u00fccher.example");
    keep("international host", idn + "/x", "https://xn--bcher-kva.example/x", idn);
    keep("international host given in ASCII", "https://xn--bcher-kva.example/x",
         "https://xn--bcher-kva.example/x", idn);
    // Qt keeps a host under .example in ASCII whatever it holds; under a real top-level domain
    // it may show the Unicode form, and both forms must still be the same host.
    const QString buecher = QStringLiteral("https://b\u00fccher.de");
    keep("international host on .de", buecher + "/x", "https://xn--bcher-kva.de/x", buecher);
    keep("international host on .de given in ASCII", "https://xn--bcher-kva.de/x",
         "https://xn--bcher-kva.de/x", buecher);
    keep("site given in ASCII, line in Unicode", buecher + "/x", "https://xn--bcher-kva.de/x",
         QStringLiteral("https://xn--bcher-kva.de"));
    keep("international host on .de in capitals", QStringLiteral("https://B\u00dcCHER.DE/x"),
         "https://xn--bcher-kva.de/x", buecher);
    QTest::newRow("another international host")
        << buecher << QStringLiteral("https://bucher.de/x") << QString() << int(Reason::OtherHost);

    skip("no scheme", "www.example.org/page", Reason::NoScheme);
    skip("a path alone", "/page", Reason::NoScheme);
    skip("host and port without scheme", "www.example.org:8080/page", Reason::NoScheme);
    skip("http on an https site", "http://www.example.org/x", Reason::OtherScheme);
    skip("ftp", "ftp://www.example.org/x", Reason::OtherScheme);
    skip("mail", "mailto:someone@example.org", Reason::OtherScheme);
    skip("another host", "https://other.example/x", Reason::OtherHost);
    skip("the bare domain", "https://example.org/x", Reason::OtherHost);
    skip("a longer host", "https://www.example.org.evil.example/x", Reason::OtherHost);
    skip("a host ending in the site's", "https://evilwww.example.org/x", Reason::OtherHost);
    skip("a host under the site's", "https://cdn.www.example.org/x", Reason::OtherHost);
    skip("another port", "https://www.example.org:8443/x", Reason::OtherPort);
    skip("another host and port", "https://other.example:8443/x", Reason::OtherHost);
    skip("user and password", "https://user:secret@www.example.org/x", Reason::HasUserInfo);
    skip("space in the host", "https://www.exa mple.org/x", Reason::Invalid);
}

void TestUrlCleaner::cleansOneLine()
{
    QFETCH(QString, origin);
    QFETCH(QString, line);
    QFETCH(QString, kept);
    QFETCH(int, reason);
    const UrlCleanResult result = cleanUrls({ line }, QUrl(origin));
    if (kept.isEmpty()) {
        QCOMPARE(result.kept, QStringList());
        QCOMPARE(result.skipped.size(), 1);
        QCOMPARE(int(result.skipped[0].reason), reason);
        // A password never reaches a report.
        QVERIFY(!result.skipped[0].text.contains(QLatin1String("secret")));
    } else {
        QCOMPARE(result.kept, QStringList { kept });
        QCOMPARE(result.skipped.size(), 0);
    }
}

void TestUrlCleaner::listKeepsOrderAndCountsWhatItDid()
{
    const QStringList lines = {
        QStringLiteral("https://www.example.org/b"),
        QStringLiteral(""),
        QStringLiteral("https://www.example.org/a#one"),
        QStringLiteral("www.example.org/c"),
        QStringLiteral("https://www.example.org/a#two"), // the same page once cleaned
        QStringLiteral("   "),
        QStringLiteral("https://WWW.EXAMPLE.ORG/b"), // the same again
        QStringLiteral("https://other.example/\u202eevil\nline"),
        QStringLiteral("https://www.example.org/\u00e9t\u00e9"),
    };
    const UrlCleanResult result = cleanUrls(lines, QUrl(QStringLiteral("https://www.example.org")));
    QCOMPARE(result.kept,
             QStringList({ QStringLiteral("https://www.example.org/b"),
                           QStringLiteral("https://www.example.org/a"),
                           QStringLiteral("https://www.example.org/%C3%A9t%C3%A9") }));
    QCOMPARE(result.skipped.size(), 2);
    QCOMPARE(result.skipped[0].text, QStringLiteral("www.example.org/c"));
    QCOMPARE(result.skipped[0].reason, Reason::NoScheme);
    // Shown as given, but on one line and without the control that would turn it around.
    QCOMPARE(result.skipped[1].text, QStringLiteral("https://other.example/ evil line"));
    QCOMPARE(result.skipped[1].reason, Reason::OtherHost);
    QCOMPARE(result.blankLines, 2);
    QCOMPARE(result.duplicates, 2);
    QCOMPARE(result.fragmentsDropped, 2);
    QCOMPARE(result.reencoded, 2); // upper case written in lower case; the accents encoded
    QCOMPARE(result.summary(),
             QStringLiteral("3 URL(s) kept; 2 duplicate(s) removed; 2 fragment(s) dropped; 2 "
                            "URL(s) rewritten in standard encoding; 2 skipped."));
    QCOMPARE(UrlCleanResult::reasonText(result.skipped[1].reason),
             QStringLiteral("another host than the site's"));
    // The port alone is named when the host is the site's.
    QCOMPARE(
        UrlCleanResult::reasonText(cleanUrls({ QStringLiteral("https://www.example.org:8443/x") },
                                             QUrl(QStringLiteral("https://www.example.org")))
                                       .skipped.value(0)
                                       .reason),
        QStringLiteral("another port than the site's"));
}

void TestUrlCleaner::badOriginSkipsEverything()
{
    UrlCleaner cleaner(QUrl(QStringLiteral("ftp://www.example.org")));
    QVERIFY(!cleaner.isOriginValid());
    cleaner.add(QStringLiteral("ftp://www.example.org/x"));
    cleaner.add(QStringLiteral("https://www.example.org/x"));
    QCOMPARE(cleaner.result().kept, QStringList());
    QCOMPARE(cleaner.result().skipped.size(), 2);
    QVERIFY(UrlCleaner(QUrl(QStringLiteral("https://www.example.org"))).isOriginValid());
}

void TestUrlCleaner::hostsWrittenInAsciiAreNotCounted()
{
    // Qt shows xn--bcher-kva.de as bücher.de; a line that wrote it in ASCII was not converted,
    // and cleaning what was kept changes nothing.
    const QUrl site(QStringLiteral("https://b\u00fccher.de"));
    const UrlCleanResult ascii = cleanUrls({ QStringLiteral("https://xn--bcher-kva.de/x"),
                                             QStringLiteral("https://XN--BCHER-KVA.DE/y") },
                                           site);
    QCOMPARE(ascii.kept.size(), 2);
    QCOMPARE(ascii.hostsConverted, 0);
    const UrlCleanResult unicode = cleanUrls({ QStringLiteral("https://b\u00fccher.de/x") }, site);
    QCOMPARE(unicode.hostsConverted, 1);
    QCOMPARE(unicode.reencoded, 0);
    const UrlCleanResult again = cleanUrls(unicode.kept, site);
    QCOMPARE(again.kept, unicode.kept);
    QCOMPARE(again.hostsConverted, 0);
    QCOMPARE(again.reencoded, 0);
}

void TestUrlCleaner::shortcutGivesTheLongWaysAnswer_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("shortcut"); // whether the line is one the shortcut takes
    const QString site = QStringLiteral("https://www.example.org");
    const auto row = [&](const char *name, const QString &line, bool shortcut,
                         const QString &origin = {}) {
        QTest::newRow(name) << (origin.isEmpty() ? site : origin) << line << shortcut;
    };
    row("plain", "https://www.example.org/a/b-c_d.html", true);
    row("query", "https://www.example.org/s?q=a+b&x=1;y=(2)*3,4!$'~@:/?", true);
    row("root", "https://www.example.org/", true);
    row("empty query", "https://www.example.org/a?", true);
    row("blanks around", " \thttps://www.example.org/a \r", true);
    row("double slash", "https://www.example.org//a//b/", true);
    row("dots inside names", "https://www.example.org/a.b/.hidden/..x/x../v1.2", true);
    row("dot segments in the query", "https://www.example.org/a?p=/../x/./y", true);
    row("site on a port", "http://127.0.0.1:8080/x", true, QStringLiteral("http://127.0.0.1:8080"));
    row("no path", "https://www.example.org", false);
    row("dot segment", "https://www.example.org/a/./b", false);
    row("dot-dot segment", "https://www.example.org/a/../b", false);
    row("dot at the end", "https://www.example.org/a/.", false);
    row("dot-dot at the end", "https://www.example.org/a/..", false);
    row("dot-dot before the query", "https://www.example.org/a/..?x", false);
    row("upper-case host", "https://WWW.example.org/a", false);
    row("upper-case scheme", "HTTPS://www.example.org/a", false);
    row("default port written", "https://www.example.org:443/a", false);
    row("other port", "https://www.example.org:8443/a", false);
    row("fragment", "https://www.example.org/a#top", false);
    row("empty fragment", "https://www.example.org/a#", false);
    row("escape in lower case", "https://www.example.org/%7euser", false);
    row("escaped letter", "https://www.example.org/%41", false);
    row("stray percent", "https://www.example.org/100%", false);
    row("space", "https://www.example.org/a b", false);
    row("non-ASCII", QStringLiteral("https://www.example.org/z\u00fcrich"), false);
    row("brackets", "https://www.example.org/a[1]", false);
    row("braces and bar", "https://www.example.org/{a|b}", false);
    row("quote and angle brackets", "https://www.example.org/\"<a>", false);
    row("backslash", "https://www.example.org/a\\b", false);
    row("user", "https://user@www.example.org/a", false);
    row("a longer host", "https://www.example.org.evil.example/a", false);
    row("http on an https site", "http://www.example.org/a", false);
    const QString idn = QStringLiteral("https://b\u00fccher.de");
    row("international site, ASCII line", "https://xn--bcher-kva.de/x", true, idn);
    row("international site, Unicode line", idn + "/x", false, idn);
    row("IPv6 site", "http://[::1]:8080/x", false, QStringLiteral("http://[::1]:8080"));
    row("site with capitals", "https://www.example.org/x", true,
        QStringLiteral("https://WWW.Example.ORG"));
}

void TestUrlCleaner::shortcutGivesTheLongWaysAnswer()
{
    QFETCH(QString, origin);
    QFETCH(QString, line);
    QFETCH(bool, shortcut);
    const QUrl site(origin);
    QCOMPARE(UrlCleaner(site).isAlreadyClean(line), shortcut);
    // Once alone, then as the duplicate of itself and after a line that is the same address
    // written otherwise.
    compareWithAndWithoutShortcut(site, { line, line });
    compareWithAndWithoutShortcut(
        site,
        { QString(line).replace(QLatin1String("https://www."), QLatin1String("HTTPS://WWW.")),
          line });
}

void TestUrlCleaner::shortcutAgreesOnEveryCharacter()
{
    // Every character of ASCII and a few beyond, alone and doubled, in the path, in a segment of
    // its own and in the query: the shortcut's list of plain characters is checked against what
    // Qt writes, not trusted.
    const QUrl site(QStringLiteral("https://www.example.org"));
    QStringList lines;
    for (char16_t c = 1; c < 0x80; ++c) {
        for (const QString &piece : { QString(QChar(c)), QString(2, QChar(c)) }) {
            lines << QStringLiteral("https://www.example.org/a") + piece
                  << QStringLiteral("https://www.example.org/") + piece
                  << QStringLiteral("https://www.example.org/") + piece + QStringLiteral("/b")
                  << QStringLiteral("https://www.example.org/s?q=") + piece
                  << QStringLiteral("https://www.example.org/s?") + piece;
        }
    }
    for (const char16_t c : { u'\u00a0', u'\u00e9', u'\u2028', u'\ufeff' }) {
        lines << QStringLiteral("https://www.example.org/a") + QChar(c)
              << QChar(c) + QStringLiteral("https://www.example.org/a");
    }
    lines << QStringLiteral(" \t") << QStringLiteral("\u00a0") << QStringLiteral(" \u2028 ");
    int taken = 0;
    UrlCleaner cleaner(site);
    for (const QString &line : std::as_const(lines))
        taken += cleaner.isAlreadyClean(line) ? 1 : 0;
    QVERIFY(taken > 100); // the shortcut is taken for most of the plain characters
    compareWithAndWithoutShortcut(site, lines);
}

void TestUrlCleaner::duplicatesFoundAmongMany()
{
    // Enough URLs for the table of kept ones to grow several times over; each is found again,
    // written as it was and written otherwise, at its own place.
    UrlCleaner cleaner(QUrl(QStringLiteral("https://www.example.org")));
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i) {
        QVERIFY(cleaner.add(QStringLiteral("https://www.example.org/p%1").arg(i)));
        QCOMPARE(cleaner.duplicateOf(), -1);
    }
    for (int i = kCount - 1; i >= 0; i -= 7) {
        QVERIFY(!cleaner.add(QStringLiteral("https://www.example.org/p%1").arg(i)));
        QCOMPARE(cleaner.duplicateOf(), i);
        QVERIFY(!cleaner.add(QStringLiteral("HTTPS://www.example.org:443/p%1#x").arg(i)));
        QCOMPARE(cleaner.duplicateOf(), i);
    }
    QVERIFY(!cleaner.add(QStringLiteral("ftp://www.example.org/p1")));
    QCOMPARE(cleaner.duplicateOf(), -1);
    const UrlCleanResult result = cleaner.takeResult();
    QCOMPARE(result.kept.size(), kCount);
    QCOMPARE(result.kept.at(4321), QStringLiteral("https://www.example.org/p4321"));
    QCOMPARE(result.duplicates, 2 * ((kCount + 6) / 7));
    // Taken, the result starts again from nothing.
    QVERIFY(cleaner.add(QStringLiteral("https://www.example.org/p1")));
}

QTEST_GUILESS_MAIN(TestUrlCleaner)
#include "tst_urlcleaner.moc"
