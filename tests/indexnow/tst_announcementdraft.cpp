/*
 * Checks how a site address and a draft of an announcement become a plan that is ready to send, or
 * a problem text that says why there is none. A draft carries the origin, the key, the URL lines,
 * a date for some of the lines and the endpoints. PreparedAnnouncement::prepare cleans the lines,
 * and the tests then read the plan, the cleaning counts and the report of skipped lines. The same
 * lines are also fed one at a time to AnnouncementLines, as text and as UTF-8, and must end in the
 * same result. Each test builds its own draft, so their order does not matter.
 */
#include "indexnow/AnnouncementDraft.h"

#include <QTest>

namespace {

// A key that prepare accepts, so that a row using it can only fail for another reason.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// The result of byId is dereferenced at once, so the built-in list has to hold an entry with the
// id "default".
IndexNowEndpoint defaultEndpoint()
{
    return *IndexNowEndpoints::builtIn().byId(QStringLiteral("default"));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and fills
// the table for the slot it is named after, which then runs once per row.
class tst_AnnouncementDraft : public QObject
{
    Q_OBJECT

private slots:
    void siteOrigin_data();
    void siteOrigin();
    void cleansAndKeepsLastmods();
    void problems_data();
    void problems();
    void skippedReportIsBounded();
    void skippedLinesHandedOverNotKept();
    void linesTakenAsTheyComeMatchTheDraft_data();
    void linesTakenAsTheyComeMatchTheDraft();
    void historySummary();
};

using DatedLines = QList<std::pair<QString, QDateTime>>;

void tst_AnnouncementDraft::siteOrigin_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin"); // empty: refused
    QTest::addColumn<QString>("hostKey");

    QTest::newRow("host") << "https://"
                          << "www.example.org"
                          << "https://www.example.org"
                          << "www.example.org";
    // Blanks around the address are trimmed, the host is put in lower case, and path, query and
    // fragment are dropped: only scheme, host and port make an origin.
    QTest::newRow("path ignored") << "http://"
                                  << " www.Example.org/start.html?a=1#top "
                                  << "http://www.example.org"
                                  << "www.example.org";
    QTest::newRow("own scheme wins") << "http://"
                                     << "https://www.example.org/"
                                     << "https://www.example.org"
                                     << "www.example.org";
    // 443 is what https uses anyway, so it disappears from both the origin and the host key.
    // Otherwise one site would have two keys.
    QTest::newRow("default port dropped") << "https://"
                                          << "www.example.org:443"
                                          << "https://www.example.org"
                                          << "www.example.org";
    // 8080 is not the default of http, so it stays, in the host key as well: two ports of one host
    // count as two sites.
    QTest::newRow("other port kept") << "http://"
                                     << "127.0.0.1:8080"
                                     << "http://127.0.0.1:8080"
                                     << "127.0.0.1:8080";
    // The host is compared and stored in its ASCII form, so both columns expect the xn-- spelling.
    QTest::newRow("international") << "https://"
                                   << "bücher.example"
                                   << "https://xn--bcher-kva.example"
                                   << "xn--bcher-kva.example";
    QTest::newRow("empty scheme means http") << ""
                                             << "www.example.org"
                                             << "http://www.example.org"
                                             << "www.example.org";
    QTest::newRow("empty") << "https://"
                           << "  "
                           << ""
                           << "";
    QTest::newRow("spaces") << "https://"
                            << "www example org"
                            << ""
                            << "";
    QTest::newRow("ftp") << "http://"
                         << "ftp://files.example.org"
                         << ""
                         << "";
    // The address brings no scheme of its own, so the one from the box applies, and that is
    // neither http nor https.
    QTest::newRow("odd scheme box") << "gopher://"
                                    << "www.example.org"
                                    << ""
                                    << "";
    QTest::newRow("user info") << "https://"
                               << "me:secret@www.example.org"
                               << ""
                               << "";
    QTest::newRow("no host") << "https://"
                             << "/page.html"
                             << ""
                             << "";
    // Ports end at 65535.
    QTest::newRow("bad port") << "https://"
                              << "www.example.org:99999"
                              << ""
                              << "";
}

void tst_AnnouncementDraft::siteOrigin()
{
    QFETCH(QString, scheme);
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QFETCH(QString, hostKey);

    const SiteOrigin site = SiteOrigin::fromSiteDetails(scheme, address);
    // The expected origin also says whether the row is to be accepted: an empty one stands for a
    // refusal, which must come with a problem text, no origin and an empty host key.
    QCOMPARE(site.isValid(), !origin.isEmpty());
    QCOMPARE(site.hostKey(), hostKey);
    if (origin.isEmpty()) {
        QVERIFY(!site.problem.isEmpty());
        QVERIFY(site.origin.isEmpty());
    } else {
        QCOMPARE(site.origin.toString(), origin);
    }
}

// Traces six lines. The first is kept; the second loses #top and then equals the first, so it
// counts as one dropped fragment and one duplicate. The blank line counts nowhere. The line
// without a scheme and the one on another host are skipped, and the last is kept with its blank
// written as %20. That leaves two URLs and two skipped lines.
void tst_AnnouncementDraft::cleansAndKeepsLastmods()
{
    const QDateTime changed(QDate(2026, 5, 1), QTime(10, 30), Qt::UTC);
    AnnouncementDraft draft;
    draft.origin = QUrl("https://www.example.org");
    // The blanks around the key must be gone in the plan, which is compared with the bare key
    // below.
    draft.key = QStringLiteral(" %1 ").arg(kKey);
    draft.urlLines = QStringLiteral("https://www.example.org/a\r\n"
                                    "https://www.example.org/a#top\n"
                                    "\n"
                                    "www.example.org/b\n"
                                    "https://other.example/c\n"
                                    "https://www.example.org/d e\n");
    // Dates are filed under the line's text. The second URL has none, so its entry in the plan has
    // an invalid date.
    draft.lastmods.insert(QStringLiteral("https://www.example.org/a"), changed);
    draft.endpoints = { defaultEndpoint() };
    draft.sendAgain = true;

    const PreparedAnnouncement prepared = PreparedAnnouncement::prepare(draft);
    QVERIFY2(prepared.isReady(), qPrintable(prepared.problem));
    QCOMPARE(prepared.plan.key, kKey);
    QVERIFY(prepared.plan.sendAgain);
    QCOMPARE(prepared.plan.endpoints, draft.endpoints);
    const QList<AnnouncedUrl> expected = {
        { QStringLiteral("https://www.example.org/a"), changed },
        { QStringLiteral("https://www.example.org/d%20e"), {} },
    };
    QCOMPARE(prepared.plan.urls, expected);
    QCOMPARE(prepared.cleaning.duplicates, 1);
    QCOMPARE(prepared.cleaning.fragmentsDropped, 1);
    QCOMPARE(prepared.cleaning.skipped.size(), 2);

    const QString report = prepared.skippedReport();
    QVERIFY2(report.startsWith(QStringLiteral("IndexNow: 2 line(s) left out of the list:\r\n")),
             qPrintable(report));
    QVERIFY(report.contains(QStringLiteral("www.example.org/b (no http:// or https:// in front)")));
    QVERIFY(
        report.contains(QStringLiteral("https://other.example/c (another host than the site's)")));
    // The report closes with an empty line, which sets it apart from any text put after it.
    QVERIFY(report.endsWith(QStringLiteral("\r\n\r\n")));
}

void tst_AnnouncementDraft::problems_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("withEndpoint");
    // Only the start of the message is compared, so its ending may change freely. Empty means the
    // draft must be ready.
    QTest::addColumn<QString>("problemStart");

    const QString url = QStringLiteral("https://www.example.org/a");
    QTest::newRow("ready") << kKey << url << true << "";
    QTest::newRow("short key") << "abc" << url << true << "The key must be";
    QTest::newRow("key with a slash") << "../../etc/passwd" << url << true << "The key must be";
    QTest::newRow("no endpoint") << kKey << url << false << "Choose at least one engine";
    // Lines of nothing but blanks count as no lines at all, not as skipped ones, hence a different
    // message from the next row's.
    QTest::newRow("no lines") << kKey << "\n \n" << true << "There are no URLs";
    // Here there are lines, but one has another host and the other another scheme, so none
    // survives the cleaning.
    QTest::newRow("only foreign lines")
        << kKey << "https://other.example/a\nftp://www.example.org/b" << true
        << "None of the lines is a URL of https://www.example.org";
}

void tst_AnnouncementDraft::problems()
{
    QFETCH(QString, key);
    QFETCH(QString, lines);
    QFETCH(bool, withEndpoint);
    QFETCH(QString, problemStart);

    AnnouncementDraft draft;
    draft.origin = QUrl("https://www.example.org");
    draft.key = key;
    draft.urlLines = lines;
    if (withEndpoint)
        draft.endpoints = { defaultEndpoint() };
    const PreparedAnnouncement prepared = PreparedAnnouncement::prepare(draft);
    if (problemStart.isEmpty())
        QVERIFY2(prepared.isReady(), qPrintable(prepared.problem));
    else
        QVERIFY2(prepared.problem.startsWith(problemStart), qPrintable(prepared.problem));
}

// A thousand foreign lines must not make a report of a thousand lines: the first 100 are listed
// and the rest only counted.
void tst_AnnouncementDraft::skippedReportIsBounded()
{
    AnnouncementDraft draft;
    draft.origin = QUrl("https://www.example.org");
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("https://other.example/%1").arg(i));
    draft.urlLines = lines.join(QLatin1Char('\n'));
    // No key and no endpoint are set, so the draft cannot be ready, yet the report is still
    // filled: the cleaning has to happen whatever else is wrong.
    const QString report = PreparedAnnouncement::prepare(draft).skippedReport();
    // The heading, 100 listed lines, the line with the number left over, and the closing empty
    // line: 103 line ends.
    QCOMPARE(report.count(QStringLiteral("\r\n")), 1 + 100 + 1 + 1);
    // Numbering starts at 0, so 99 is the hundredth line and 100 the first one left out. The blank
    // and bracket that open the reason keep a longer number from matching.
    QVERIFY(report.contains(QStringLiteral("https://other.example/99 (")));
    QVERIFY(!report.contains(QStringLiteral("https://other.example/100 (")));
    QVERIFY(report.contains(QStringLiteral("... and 900 more.")));
}

// With a callback, prepare hands each skipped line over in the order of the lines and leaves
// cleaning.skipped empty, so a long list of rejects need not be held in memory.
void tst_AnnouncementDraft::skippedLinesHandedOverNotKept()
{
    AnnouncementDraft draft;
    draft.origin = QUrl("https://www.example.org");
    draft.key = kKey;
    draft.endpoints = { defaultEndpoint() };
    draft.urlLines = QStringLiteral("https://other.example/a\nhttps://www.example.org/b\n"
                                    "ftp://www.example.org/c\nhttps://www.example.org/d");
    draft.lastmods.insert(QStringLiteral("https://www.example.org/d"),
                          QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC));
    QList<std::pair<QString, UrlCleanResult::SkipReason>> handed;
    const PreparedAnnouncement prepared =
        PreparedAnnouncement::prepare(draft, [&handed](const UrlCleanResult::Skipped &line) {
            handed.append({ line.text, line.reason });
        });
    QCOMPARE(handed,
             (QList<std::pair<QString, UrlCleanResult::SkipReason>> {
                 { "https://other.example/a", UrlCleanResult::SkipReason::OtherHost },
                 { "ftp://www.example.org/c", UrlCleanResult::SkipReason::OtherScheme } }));
    QVERIFY(prepared.cleaning.skipped.isEmpty());
    QVERIFY(prepared.isReady());
    QCOMPARE(prepared.plan.urls.size(), 2);
    // The dated URL comes second in the plan, after one without a date: dates must follow their
    // URLs when skipped lines drop out between them.
    QCOMPARE(prepared.plan.urls.at(1).lastmod, draft.lastmods.value("https://www.example.org/d"));
}

// Each row gives lines with their dates, an invalid date meaning none. The days differ within a
// row, so a wrong choice between two dates shows in the comparison.
void tst_AnnouncementDraft::linesTakenAsTheyComeMatchTheDraft_data()
{
    QTest::addColumn<DatedLines>("lines");
    const auto day = [](int d) {
        return QDateTime(QDate(2026, 12, d), QTime(8, 0), Qt::UTC);
    };
    const QString a = QStringLiteral("https://www.example.org/a");
    QTest::newRow("a later date for the same line wins")
        << DatedLines { { a, day(1) }, { a, day(2) } };
    QTest::newRow("a date that comes later") << DatedLines { { a, {} }, { a, day(1) }, { a, {} } };
    // Both spellings clean to one URL, but the draft files their dates under two different texts.
    QTest::newRow("the same URL written otherwise keeps the first line's date")
        << DatedLines { { a, day(1) }, { QStringLiteral("HTTPS://WWW.EXAMPLE.ORG/a"), day(2) } };
    // The draft ends with day 3 under the text with the blank and day 2 under the one with %20.
    // Taking lines one at a time must therefore still know which text the kept URL came from.
    QTest::newRow("the line a rewritten URL came from, again")
        << DatedLines { { QStringLiteral("https://www.example.org/a b"), day(1) },
                        { QStringLiteral("https://www.example.org/a%20b"), day(2) },
                        { QStringLiteral("https://www.example.org/a b"), day(3) } };
    QTest::newRow("fragments") << DatedLines { { a + QStringLiteral("#x"), day(1) },
                                               { a + QStringLiteral("#y"), day(2) },
                                               { a + QStringLiteral("#x"), day(3) } };
    QTest::newRow("blanks around")
        << DatedLines { { QStringLiteral("  ") + a + QStringLiteral("\t"), day(1) },
                        { a, day(2) } };
    // The box splits this entry into two lines, while its date is filed under the whole two-line
    // text, which is the text of neither.
    QTest::newRow("a line break inside")
        << DatedLines { { a + QStringLiteral("\nhttps://www.example.org/b"), day(1) },
                        { QStringLiteral("https://www.example.org/b"), day(2) },
                        { a, {} } };
    QTest::newRow("a line break at the end")
        << DatedLines { { a + QStringLiteral("\r\n"), day(1) } };
    // QString::trimmed also strips a no-break space and a line separator. In UTF-8 these take
    // several bytes, so the byte version has to recognise them too.
    QTest::newRow("blanks other than ASCII's around")
        << DatedLines { { QStringLiteral("\u00a0") + a + QStringLiteral("\u2028"), day(1) },
                        { a, day(2) },
                        { QStringLiteral("\u00a0"), day(3) } };
    QTest::newRow("a non-ASCII line, then its cleaned form")
        << DatedLines { { QStringLiteral("https://www.example.org/z\u00fcrich"), day(1) },
                        { QStringLiteral("https://www.example.org/z%C3%BCrich"), day(2) },
                        { QStringLiteral("https://www.example.org/z\u00fcrich"), day(3) } };
    // Only the third line is kept, and it has no date: those of the skipped lines around it must
    // not end up on it.
    QTest::newRow("skipped, then kept")
        << DatedLines { { QStringLiteral("ftp://www.example.org/a"), day(1) },
                        { QStringLiteral("https://other.example/a"), day(2) },
                        { a, {} },
                        { QStringLiteral("www.example.org/a"), day(3) } };
}

void tst_AnnouncementDraft::linesTakenAsTheyComeMatchTheDraft()
{
    // The draft as the page fills it: every line in the box, each date under its line's text.
    QFETCH(DatedLines, lines);
    AnnouncementDraft draft;
    draft.origin = QUrl("https://www.example.org");
    draft.key = kKey;
    draft.endpoints = { defaultEndpoint() };
    for (const auto &[line, lastmod] : std::as_const(lines)) {
        draft.urlLines += line + QLatin1Char('\n');
        // An undated repeat is not inserted, so it cannot wipe out an earlier date, while a dated
        // one replaces it.
        if (lastmod.isValid())
            draft.lastmods.insert(line.trimmed(), lastmod);
    }
    QStringList handedByDraft;
    const PreparedAnnouncement whole = PreparedAnnouncement::prepare(
        draft, [&](const UrlCleanResult::Skipped &line) { handedByDraft.append(line.text); });

    QStringList handedOneByOne;
    // The origin is needed from the start, because every line is judged as it arrives. Key and
    // endpoints come only with finish.
    AnnouncementLines taken(draft.origin, [&](const UrlCleanResult::Skipped &line) {
        handedOneByOne.append(line.text);
    });
    for (const auto &[line, lastmod] : std::as_const(lines))
        taken.add(line, lastmod);
    const PreparedAnnouncement oneByOne = taken.finish(draft);

    // The same lines handed over as UTF-8 with their dates in milliseconds, as a command hands
    // over a sitemap's addresses.
    QStringList handedAsBytes;
    AnnouncementLines bytes(draft.origin, [&](const UrlCleanResult::Skipped &line) {
        handedAsBytes.append(line.text);
    });
    // The bytes live only until the call returns, so add has to copy whatever it keeps.
    for (const auto &[line, lastmod] : std::as_const(lines))
        bytes.add(QByteArrayView(line.toUtf8()), AnnouncedUrlList::msOf(lastmod));
    const PreparedAnnouncement fromBytes = bytes.finish(draft);
    QCOMPARE(fromBytes.plan.urls, whole.plan.urls);
    QCOMPARE(handedAsBytes, handedByDraft);
    QCOMPARE(fromBytes.cleaning.kept, whole.cleaning.kept);
    QCOMPARE(fromBytes.cleaning.duplicates, whole.cleaning.duplicates);
    QCOMPARE(fromBytes.cleaning.reencoded, whole.cleaning.reencoded);

    // Two empty plans would compare equal and prove nothing, so every row needs at least one URL
    // that is kept.
    QVERIFY(!whole.plan.urls.isEmpty());
    QCOMPARE(oneByOne.plan.urls, whole.plan.urls);
    QCOMPARE(handedOneByOne, handedByDraft);
    QCOMPARE(oneByOne.problem, whole.problem);
    QCOMPARE(oneByOne.cleaning.kept, whole.cleaning.kept);
    QCOMPARE(oneByOne.cleaning.duplicates, whole.cleaning.duplicates);
    QCOMPARE(oneByOne.cleaning.fragmentsDropped, whole.cleaning.fragmentsDropped);
    QCOMPARE(oneByOne.cleaning.reencoded, whole.cleaning.reencoded);
}

void tst_AnnouncementDraft::historySummary()
{
    // The third count alone yields no text: only the first two are URLs that History left out.
    QCOMPARE(historySkipSummary({ { QStringLiteral("api.indexnow.org"), 0, 0, 3 } }), QString());
    // The total is the sum of the first two counts, 2 + 1 = 3. An endpoint with nothing left out
    // gets no sentence, and a count of zero gets no clause, as with 0 and 4 in the last entry.
    QCOMPARE(historySkipSummary({ { QStringLiteral("api.indexnow.org"), 2, 1, 0 },
                                  { QStringLiteral("bing.com"), 0, 0, 0 },
                                  { QStringLiteral("yep.com"), 0, 4, 0 } }),
             QStringLiteral("History left out 3 URL(s) for api.indexnow.org: 2 received before "
                            "and not changed since, 1 received less than 24 hours ago. History "
                            "left out 4 URL(s) for yep.com: 4 received less than 24 hours ago."));
}

// Runs on a QCoreApplication, so the tests here cannot create widgets.
QTEST_GUILESS_MAIN(tst_AnnouncementDraft)
#include "tst_announcementdraft.moc"
