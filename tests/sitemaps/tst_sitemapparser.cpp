/*
 * Feeds a SitemapParser plain and gzipped sitemaps, good and bad, and checks the entries, dates,
 * counters and problem text that come out. Many tests go through parse(), which hands the bytes
 * over in pieces, ends the file and gathers the results in a Parsed; tests that need to look
 * between two calls drive the parser themselves. Either way the bytes go in first and finish()
 * follows, since only the end of the input tells a file cut short from one still arriving. The
 * date test calls parseW3cDateTime() directly. The last test reads the same bytes with the
 * shortcut on and off and wants equal results.
 */
#include "sitemaps/SitemapParser.h"
#include "support/Gzip.h"

#include <QTest>

namespace {

const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";

// A sitemap of `n` URLs, https://example.org/page-<i>, each changed on 2024-05-<i % 28 + 1>.
QByteArray urlset(int n)
{
    QByteArray xml = kHead;
    for (int i = 0; i < n; ++i)
        xml += "<url><loc>https://example.org/page-" + QByteArray::number(i)
            + "</loc><lastmod>2024-05-" + QByteArray::number(i % 28 + 1).rightJustified(2, '0')
            + "</lastmod></url>\n";
    return xml + "</urlset>\n";
}

// What a parser held after finish(), so that a test can compare it once the parser is gone.
// parse() fills it by position, so a new or moved field must be matched in the braces there.
struct Parsed
{
    SitemapParser::Kind kind;
    QStringList locs;
    QString problem;
    int skipped;
    int unreadableDates;
    QList<SitemapEntry> entries;
};

// Feeds `bytes` in pieces of `piece` bytes, as a download would, then ends the file.
Parsed parse(const QByteArray &bytes, qsizetype piece = 1 << 16, bool shortcut = true)
{
    // The name is the prefix of the problem texts, which is why the expected ones start with
    // "sitemap.xml:".
    SitemapParser parser(QStringLiteral("sitemap.xml"));
    parser.setShortcut(shortcut);
    // `piece` must be above zero, or `at` would not move on. The last piece is what is left: 10
    // bytes in pieces of 7 go in as 7 and 3. Empty input skips the loop, so the parser sees
    // finish() alone, which is the case behind the "empty" rows.
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // A false return means the parser takes no more, so the rest is not offered. Tests for
        // limits and bad input rely on the results kept up to here.
        if (!parser.feed(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at))))
            break;
    }
    // Needed after an early stop as well as after the last byte, and before the results are read:
    // a problem such as a cut off file can appear only here.
    parser.finish();
    // The empty braces stand for `locs`, which the loop below fills from the entries.
    Parsed parsed {
        parser.kind(),   {}, parser.problem(), parser.skippedEntries(), parser.unreadableDates(),
        parser.entries().toList()
    };
    for (const SitemapEntry &entry : parser.entries())
        parsed.locs.append(entry.loc);
    return parsed;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data is not a test itself: it builds the table whose rows the slot of the same name without
// the ending runs on, one run for each row.
class TestSitemapParser : public QObject
{
    Q_OBJECT

private slots:
    void readsUrlsInAnyPieces_data();
    void readsUrlsInAnyPieces();
    void readsOnlyTheSitemapNamespace();
    void readsAnIndex();
    void readsGzipWhateverTheName();
    void gzipMembersSplitAnywhere_data();
    void gzipMembersSplitAnywhere();
    void gzipBombStopsAtTheLimit();
    void readsInBoundedSlices();
    void deepNestingStops_data();
    void deepNestingStops();
    void tooManyUrlsStopAtTheLimit();
    void badInputIsReportedWithWhere_data();
    void badInputIsReportedWithWhere();
    void unusableEntriesAreCounted();
    void readsW3cDates_data();
    void readsW3cDates();
    void shortcutReadsAsTheXmlReader_data();
    void shortcutReadsAsTheXmlReader();
};

void TestSitemapParser::readsUrlsInAnyPieces_data()
{
    // QFETCH looks a column up by name and type, so both must agree with the test function. The
    // type is spelled out as qsizetype in the list below for the same reason.
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<bool>("packed");
    // One byte at a time splits every tag, entity and character; the result must not change.
    for (qsizetype piece : { qsizetype(1), qsizetype(7), qsizetype(1 << 20) }) {
        // The cast is for the format: %d takes an int, and qsizetype is wider on 64-bit systems.
        QTest::addRow("plain, %d bytes", int(piece)) << piece << false;
        QTest::addRow("gzip, %d bytes", int(piece)) << piece << true;
    }
}

void TestSitemapParser::readsUrlsInAnyPieces()
{
    QFETCH(qsizetype, piece);
    QFETCH(bool, packed);
    // Each entry writes its address another way: with line breaks and blanks around it, with an
    // entity, in CDATA where & stands for itself, and with characters beyond ASCII. The expected
    // list holds the plain addresses, so trimming, decoding and joining of pieces are all covered.
    const QByteArray xml = kHead
        + "  <url>\n    <loc>\n      https://example.org/\n    </loc>\n"
          "    <lastmod>2024-05-01</lastmod>\n    <changefreq>daily</changefreq>\n"
          "  </url>\n"
          "  <url><loc>https://example.org/a?x=1&amp;y=2</loc></url>\n"
          "  <url><loc><![CDATA[https://example.org/b?x=1&y=2]]></loc>"
          "<lastmod>2024-05-02T10:00:00+02:00</lastmod></url>\n"
          // Characters of two, three and four bytes, split at every byte by the 1-byte pieces.
          "  "
          "<url><loc>https://example.org/z\xc3\xbcrich-\xe2\x82\xac-\xf0\x9d\x84\x9e</loc></url>\n"
          "</urlset>\n";
    const Parsed parsed = parse(packed ? gzip(xml) : xml, piece);
    // Checked first, because a problem text explains a failure better than a list that is too
    // short.
    QCOMPARE(parsed.problem, QString());
    QCOMPARE(parsed.kind, SitemapParser::Kind::UrlSet);
    QCOMPARE(parsed.locs,
             QStringList({ QStringLiteral("https://example.org/"),
                           QStringLiteral("https://example.org/a?x=1&y=2"),
                           QStringLiteral("https://example.org/b?x=1&y=2"),
                           QStringLiteral("https://example.org/z\u00fcrich-\u20ac-\U0001D11E") }));
    // The entries keep the order of the file, so the indexes here are those of the <url> elements
    // above. The second one has no <lastmod>, and the third is written as 10:00 at +02:00, which
    // is 08:00 UTC.
    QCOMPARE(parsed.entries[0].lastModifiedDate(), QDate(2024, 5, 1));
    QVERIFY(!parsed.entries[1].hasLastModified());
    QCOMPARE(parsed.entries[2].lastModified(), QDateTime(QDate(2024, 5, 2), QTime(8, 0), Qt::UTC));
}

void TestSitemapParser::readsOnlyTheSitemapNamespace()
{
    // An image extension has its own <loc>; it is not a page of the site.
    const QByteArray xml =
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
        "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">"
        "<url><loc>https://example.org/page</loc>"
        "<image:image><image:loc>https://example.org/photo.jpg</image:loc></image:image>"
        "</url>"
        "<other xmlns=\"urn:other\"><url><loc>https://example.org/not</loc></url></other>"
        "</urlset>";
    const Parsed parsed = parse(xml);
    QCOMPARE(parsed.problem, QString());
    // One address out of three <loc> elements. The second has the image namespace through its
    // prefix; the third inherits "urn:other" from the default namespace that <other> declares,
    // though its tags look just like those of a page. The elements passed over are no problem
    // either, as the check above shows.
    QCOMPARE(parsed.locs, QStringList { QStringLiteral("https://example.org/page") });
}

void TestSitemapParser::readsAnIndex()
{
    const QByteArray xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                           "<sitemap><loc>https://example.org/s1.xml.gz</loc>"
                           "<lastmod>2004-10-01T18:23:17+00:00</lastmod></sitemap>"
                           "<sitemap><loc>https://example.org/s2.xml</loc></sitemap>"
                           "</sitemapindex>";
    const Parsed parsed = parse(xml);
    // The kind comes from the root element, and the same list of entries then holds sitemaps
    // instead of pages.
    QCOMPARE(parsed.kind, SitemapParser::Kind::Index);
    QCOMPARE(parsed.locs,
             QStringList({ QStringLiteral("https://example.org/s1.xml.gz"),
                           QStringLiteral("https://example.org/s2.xml") }));
    QCOMPARE(parsed.entries[0].lastModified(),
             QDateTime(QDate(2004, 10, 1), QTime(18, 23, 17), Qt::UTC));
}

void TestSitemapParser::readsGzipWhateverTheName()
{
    // The parser must go by the bytes and not by the name: first gzip under a plain name, then
    // plain XML under a name ending in .gz.
    const QByteArray xml = urlset(3);
    SitemapParser packed(QStringLiteral("sitemap.xml")); // packed under a plain name
    QVERIFY(packed.feed(gzip(xml)));
    packed.finish();
    QVERIFY(packed.isGzip());
    QCOMPARE(packed.entries().size(), 3);
    SitemapParser unpacked(QStringLiteral("sitemap.xml.gz")); // unpacked on the way
    QVERIFY(unpacked.feed(xml));
    unpacked.finish();
    QVERIFY(!unpacked.isGzip());
    QCOMPARE(unpacked.entries().size(), 3);

    // Two gzip members in a row are one file.
    const qsizetype half = xml.indexOf("<url>", xml.size() / 2);
    // The cut is at a <url>. For three entries the text is 344 bytes long, the search starts at
    // 172 and finds the second entry at 178, so the first member holds page-0 and the second holds
    // the other two and the closing tag. A parser that ended at the first member would lose them.
    const Parsed members = parse(gzip(xml.left(half)) + gzip(xml.mid(half)));
    QCOMPARE(members.problem, QString());
    QCOMPARE(members.locs.size(), 3);
}

void TestSitemapParser::gzipMembersSplitAnywhere_data()
{
    QTest::addColumn<QByteArray>("after"); // what follows the second member
    QTest::newRow("two members") << QByteArray();
    // Padding after the last member (a tape block, a server's zero fill) is not a member.
    QTest::newRow("then padding") << QByteArray(3, '\0');
    QTest::newRow("then one stray byte") << QByteArray("\x1f");
}

void TestSitemapParser::gzipMembersSplitAnywhere()
{
    // A network read may end anywhere: inside a member, exactly at its end, one byte after it.
    // Wherever the two reads meet, the second member is read.
    QFETCH(QByteArray, after);
    const QByteArray xml = urlset(6);
    // Six entries make 578 bytes. The search starts at 289 and finds the fourth entry at 334, so
    // each member holds three and a lost member shows in the count.
    const qsizetype half = xml.indexOf("<url>", xml.size() / 2);
    const QByteArray first = gzip(xml.left(half));
    const QByteArray file = first + gzip(xml.mid(half)) + after;
    // Both ends are included: at 0 the first read is empty, at file.size() the second one is.
    for (qsizetype split = 0; split <= file.size(); ++split) {
        SitemapParser parser(QStringLiteral("sitemap.xml.gz"));
        // The results of feed() are not looked at. A failure shows in problem(), which the check
        // below reports together with the split that caused it.
        parser.feed(QByteArrayView(file).first(split));
        parser.feed(QByteArrayView(file).sliced(split));
        parser.finish();
        QVERIFY2(parser.problem().isEmpty(),
                 qPrintable(QStringLiteral("split at %1 of %2 (first member %3): %4")
                                .arg(split)
                                .arg(file.size())
                                .arg(first.size())
                                .arg(parser.problem())));
        QCOMPARE(parser.entries().size(), 6);
        QCOMPARE(parser.entries().last().loc, QStringLiteral("https://example.org/page-5"));
    }
}

void TestSitemapParser::gzipBombStopsAtTheLimit()
{
    // 60 MB of blanks after two URLs pack into some 60 KB.
    QByteArray xml = kHead
        + "<url><loc>https://example.org/1</loc></url>"
          "<url><loc>https://example.org/2</loc></url>";
    xml += QByteArray(60 * 1024 * 1024, ' ');
    xml += "<url><loc>https://example.org/3</loc></url></urlset>";
    const QByteArray bomb = gzip(xml, 9);
    // The text is no longer needed, so its 60 MB are released before the parser runs.
    xml.clear();
    // Makes sure the input really is small, so that what the parser has to limit is the unpacked
    // size.
    QVERIFY(bomb.size() < 200 * 1024);

    SitemapParser parser(QStringLiteral("https://example.org/bomb.xml.gz"));
    // The whole file goes in with one call, so the limit has to work inside feed() and not just
    // between calls. 60 MiB is 62,914,560 bytes, well past 50 MiB, which is 52,428,800.
    QVERIFY(!parser.feed(bomb));
    parser.finish();
    QVERIFY(parser.isStopped());
    // Reading may pass the limit by a little, as data is unpacked a block at a time; 256 KiB is
    // the slack allowed.
    QVERIFY(parser.unpackedBytes() <= SitemapParser::kMaxUnpackedBytes + 256 * 1024);
    // The third address lies behind the blanks, past the limit, so it must be absent while the two
    // before them are kept.
    QCOMPARE(parser.entries().size(), 2);
    QVERIFY2(parser.problem().startsWith(QStringLiteral(
                 "https://example.org/bomb.xml.gz: larger than 50 MiB unpacked, so reading "
                 "stopped there; the 2 entries before are kept.")),
             qPrintable(parser.problem()));
}

void TestSitemapParser::readsInBoundedSlices()
{
    // 20 MB of blanks pack into some 20 KB: one network read. step() unpacks and reads a slice
    // of it at a time, so a caller can let its event loop run in between.
    QByteArray xml = kHead + "<url><loc>https://example.org/1</loc></url>";
    xml += QByteArray(20 * 1024 * 1024, ' ');
    xml += "<url><loc>https://example.org/2</loc></url></urlset>";
    for (const bool packed : { true, false }) {
        const QByteArray bytes = packed ? gzip(xml, 9) : xml;
        SitemapParser parser(QStringLiteral("sitemap.xml"));
        // append() and step() are the parts a caller uses to keep control between slices: append()
        // hands over the bytes, and step() does a bounded amount of work and returns true while
        // there is more to do.
        parser.append(bytes);
        int slices = 0;
        qint64 before = 0;
        while (parser.step()) {
            ++slices;
            // Compares with the count after the previous step, so it bounds the growth of a single
            // slice and not the total.
            QVERIFY(parser.unpackedBytes() - before <= SitemapParser::kSliceBytes);
            before = parser.unpackedBytes();
            // The second address is at the very end of the text. As long as step() says there is
            // more to do, it must not have been read; two entries here would mean that one call
            // had run through everything.
            QVERIFY(parser.entries().size() <= 1);
        }
        // The lower bound shows that the work was really split up. The division rounds down, and
        // one more is taken off because the step that returns false ends the loop without being
        // counted.
        QVERIFY2(slices >= xml.size() / SitemapParser::kSliceBytes - 1,
                 qPrintable(QString::number(slices)));
        parser.finish();
        QCOMPARE(parser.problem(), QString());
        QCOMPARE(parser.isGzip(), packed);
        QCOMPARE(parser.entries().size(), 2);
    }
}

void TestSitemapParser::deepNestingStops_data()
{
    QTest::addColumn<int>("levels"); // below <url>, so the deepest element is at levels + 2
    QTest::addColumn<bool>("packed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("16 levels") << 14 << false << true;
    QTest::newRow("17 levels") << 15 << false << false;
    // 49 KB of gzip holding <a> sixteen million levels deep once took gigabytes to read.
    QTest::newRow("16 million levels, gzip") << 16'000'000 << true << false;
}

void TestSitemapParser::deepNestingStops()
{
    QFETCH(int, levels);
    QFETCH(bool, packed);
    QFETCH(bool, accepted);
    // The first entry is complete before the nesting starts, so the test can also see that it is
    // kept. The second <url> is at level 2, inside <urlset>, and the <a> elements go below it.
    QByteArray xml = kHead + "<url><loc>https://example.org/1</loc></url><url>";
    xml += QByteArray("<a>").repeated(levels);
    // The short rows are closed properly, so at 17 levels depth is the one thing to object to. The
    // huge row stays open: reading has to stop long before its end, and closing tags would add 64
    // MB. Its 48 million bytes of <a> are still under the 50 MiB limit, so it is not the size that
    // stops it.
    if (levels < 1000)
        xml += QByteArray("</a>").repeated(levels) + "</url></urlset>";
    const QByteArray bytes = packed ? gzip(xml, 9) : xml;
    xml.clear();

    const Parsed parsed = parse(bytes);
    QCOMPARE(parsed.locs, QStringList { QStringLiteral("https://example.org/1") });
    if (accepted) {
        QCOMPARE(parsed.problem, QString());
        return;
    }
    QVERIFY2(parsed.problem.startsWith(QStringLiteral(
                 "sitemap.xml: nested too deeply (more than 16 levels) at line 3, so reading "
                 "stopped there; what came before is kept (1 entry).")),
             qPrintable(parsed.problem));
}

void TestSitemapParser::tooManyUrlsStopAtTheLimit()
{
    // The limit itself must pass without a problem; one entry more, below, must not.
    const Parsed atLimit = parse(urlset(SitemapParser::kMaxEntries));
    QCOMPARE(atLimit.problem, QString());
    QCOMPARE(atLimit.locs.size(), SitemapParser::kMaxEntries);

    const Parsed over = parse(urlset(SitemapParser::kMaxEntries + 1));
    QCOMPARE(over.locs.size(), SitemapParser::kMaxEntries);
    // Numbering starts at 0, so page-49999 is the 50,000th entry. The one dropped is the last in
    // the file, not the first.
    QCOMPARE(over.locs.last(), QStringLiteral("https://example.org/page-49999"));
    QVERIFY2(over.problem.contains(QStringLiteral("more than 50,000 entries")),
             qPrintable(over.problem));
}

void TestSitemapParser::badInputIsReportedWithWhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("problem");
    const QByteArray two = kHead
        + "<url><loc>https://example.org/1</loc></url>\n"
          "<url><loc>https://example.org/2</loc></url>\n";
    // What was read before the fault is kept: a sitemap cut off by its generator still lists
    // good pages, and the report says where it broke.
    QTest::newRow("mismatched tag")
        << QByteArray(two + "<url><loc>https://example.org/3</lox></url>\n</urlset>") << 2
        << QStringLiteral("sitemap.xml: bad XML at line 5, column 37 (Opening and ending tag "
                          "mismatch); the 2 entries before it are kept.");
    QTest::newRow("cut off") << QByteArray(two + "<url><loc>https://exa") << 2
                             << QStringLiteral("sitemap.xml: bad XML at line 5, column 21 (the "
                                               "file ends before the sitemap does)");
    // With 40 bytes the compressed data stops before its end mark, and too little comes out of it
    // to complete an entry.
    QTest::newRow("cut off gzip") << gzip(two + "</urlset>").left(40) << 0
                                  << QStringLiteral("sitemap.xml: the gzip data ends early");
    // The first two bytes mark a gzip file. The next one should give the method, which is 8, and
    // is the letter x instead.
    QTest::newRow("damaged gzip") << QByteArray("\x1f\x8b" + QByteArray(100, 'x')) << 0
                                  << QStringLiteral("sitemap.xml: the gzip data is damaged");
    QTest::newRow("an HTML page") << QByteArray("<html><body>Not found</body></html>") << 0
                                  << QStringLiteral("sitemap.xml: not a sitemap: it starts with "
                                                    "<html> in the namespace \"\"");
    QTest::newRow("no namespace")
        << QByteArray("<urlset><url><loc>https://example.org/</loc></url></urlset>") << 0
        << QStringLiteral("not a sitemap: it starts with <urlset> in the namespace \"\"");
    QTest::newRow("empty") << QByteArray() << 0
                           << QStringLiteral("sitemap.xml: the file is empty.");
    // Entities declared in a DTD could expand without end or name an outside file; a DTD is
    // refused before any of them is used.
    QTest::newRow("entity expansion")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                      + kHead.mid(kHead.indexOf('\n') + 1)
                      + "<url><loc>https://example.org/&b;</loc></url></urlset>")
        << 0 << QStringLiteral("a DTD is not accepted in a sitemap");
    // The entity names a local file. Its content must not reach an address, which the test
    // function looks for as well.
    QTest::newRow("outside entity")
        << QByteArray("<!DOCTYPE urlset [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      + kHead.mid(kHead.indexOf('\n') + 1) + "<url><loc>&x;</loc></url></urlset>")
        << 0 << QStringLiteral("a DTD is not accepted in a sitemap");
    // A sitemap must be UTF-8. Bytes that are not, or characters XML does not allow, stop
    // reading where they are, whatever pieces the file came in.
    const QString notUtf8 = QStringLiteral(" not UTF-8, the encoding a sitemap must have); ");
    QTest::newRow("Latin-1 byte")
        << QByteArray(two + "<url><loc>https://example.org/caf\xe9</loc></url></urlset>") << 2
        << QStringLiteral("sitemap.xml: bad XML at line 5, column 34 (the byte 0xE9 is") + notUtf8
            + QStringLiteral("the 2 entries before it are kept.");
    QTest::newRow("overlong slash")
        << QByteArray(two + "<url><loc>https://example.org/\xc0\xaf</loc></url></urlset>") << 2
        << QStringLiteral("line 5, column 31 (the byte 0xC0 is") + notUtf8;
    // These three bytes would stand for U+D800, half of a UTF-16 pair, which UTF-8 may not encode.
    // The second byte already rules it out, so the report names two.
    QTest::newRow("surrogate")
        << QByteArray(two + "<url><loc>https://example.org/\xed\xa0\x80</loc></url></urlset>") << 2
        << QStringLiteral("line 5, column 31 (the bytes 0xED 0xA0 are") + notUtf8;
    // The length is given because the text has zero bytes in it: a QByteArray made from the bare
    // literal would end at the first one. The same goes for the next row.
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0?\0x\0m\0l\0", 12) << 0
                            << QStringLiteral("line 1, column 1 (the byte 0xFF is") + notUtf8;
    QTest::newRow("NUL in the declaration")
        << QByteArray("<?xm\0l version=\"1.0\"?>\n", 23) + kHead.mid(kHead.indexOf('\n') + 1) << 0
        << QStringLiteral("line 1, column 5 (the control character U+0000, which XML does not "
                          "allow); the 0 entries");
    // Correct UTF-8 this time, so the report names the character and not its bytes.
    QTest::newRow("U+FFFF")
        << QByteArray(two + "<url><loc>https://example.org/\xef\xbf\xbf</loc></url></urlset>") << 2
        << QStringLiteral("line 5, column 31 (the character U+FFFF, which XML does not allow)");
    QTest::newRow("cut in a character")
        << QByteArray(two + "</urlset>\n\xe2\x82") << 2
        << QStringLiteral("line 6, column 1 (a character cut off at the end of the file)");
    // The XML reader misses "]]>" split between two pieces; one byte at a time splits it.
    QTest::newRow("]]> in text")
        << QByteArray(two + "<url><loc>https://example.org/a]]>b</loc></url></urlset>") << 2
        << QStringLiteral("sitemap.xml: bad XML at line 5, column 34 (Sequence ']]>' not allowed "
                          "in content); the 2 entries before it are kept.");
    // What follows the sitemap's end is a fault of its own, whatever it looks like; the XML
    // reader's words for it change with the pieces it had in hand.
    QTest::newRow("content after the end")
        << QByteArray(two + "</urlset><i:img a=\"1\" b='2'/></urlset>") << 2
        << QStringLiteral("(content after the end of the sitemap); the 2 entries before it are "
                          "kept.");
    // The expected text ends before the column number, so this row checks the line and not the
    // exact column.
    QTest::newRow("undeclared entity")
        << QByteArray(two + "<url><loc>https://example.org/&nbsp;</loc></url></urlset>") << 2
        << QStringLiteral("sitemap.xml: bad XML at line 5, column");
}

void TestSitemapParser::badInputIsReportedWithWhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kept);
    QFETCH(QString, problem);
    // One byte at a time and all at once must give the same report, position included.
    for (qsizetype piece : { qsizetype(1), qsizetype(1 << 20) }) {
        const Parsed parsed = parse(bytes, piece);
        // Looks for a part of the text, so a row may give just the piece that matters to it.
        QVERIFY2(parsed.problem.contains(problem), qPrintable(parsed.problem));
        QCOMPARE(parsed.locs.size(), kept);
        // On Unix systems the file named by the "outside entity" row has a line for root, so this
        // word in an address would show that the file had been read.
        for (const QString &loc : parsed.locs)
            QVERIFY(!loc.contains(QLatin1String("root")));
    }
}

void TestSitemapParser::unusableEntriesAreCounted()
{
    // The first entry has no address and the second has one of 3,020 characters, too long to use;
    // these are the two skipped. The third has a good address and a date that cannot be read,
    // which costs it the date but not its place in the list.
    const QByteArray xml = kHead + "<url><lastmod>2024-01-01</lastmod></url>"
        + "<url><loc>https://example.org/" + QByteArray(3000, 'a') + "</loc></url>"
        + "<url><loc>https://example.org/ok</loc><lastmod>yesterday</lastmod></url>" + "</urlset>";
    const Parsed parsed = parse(xml, 100);
    QCOMPARE(parsed.problem, QString());
    QCOMPARE(parsed.locs, QStringList { QStringLiteral("https://example.org/ok") });
    QCOMPARE(parsed.skipped, 2);
    QCOMPARE(parsed.unreadableDates, 1);
    QVERIFY(!parsed.entries[0].hasLastModified());
}

void TestSitemapParser::readsW3cDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("utc"); // invalid: not a W3C datetime
    QTest::addColumn<QDate>("written");
    // Builds the expected moment in UTC; a row gives just the parts that are not zero. Rows for
    // bad dates use an empty QDateTime instead, and the test takes its being invalid to mean that
    // parsing must fail.
    const auto utc = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QTest::newRow("date") << "2024-05-01" << utc(2024, 5, 1) << QDate(2024, 5, 1);
    QTest::newRow("minutes, Z") << "2024-05-01T10:30Z" << utc(2024, 5, 1, 10, 30)
                                << QDate(2024, 5, 1);
    QTest::newRow("seconds, offset")
        << "2024-05-01T10:30:15+02:00" << utc(2024, 5, 1, 8, 30, 15) << QDate(2024, 5, 1);
    QTest::newRow("fraction") << "2024-05-01T10:30:15.25Z" << utc(2024, 5, 1, 10, 30, 15, 250)
                              << QDate(2024, 5, 1);
    // Late on May 1st in New York is May 2nd in UTC; the filter goes by the date as written.
    QTest::newRow("west of UTC") << "2024-05-01T23:30:00-05:00" << utc(2024, 5, 2, 4, 30)
                                 << QDate(2024, 5, 1);
    // An hour before the epoch is -3,600,000 ms, so a negative number has to count as a real date
    // and not as a missing one.
    QTest::newRow("before 1970") << "1969-12-31T23:00:00Z" << utc(1969, 12, 31, 23)
                                 << QDate(1969, 12, 31);
    QTest::newRow("blanks around") << " 2024-05-01 " << utc(2024, 5, 1) << QDate(2024, 5, 1);
    for (const char *bad :
         { "2024-02-30", "2024-5-1", "2024-05-01T10:30", "2024-05-01T10:30:00", "2024-05-01T25:00Z",
           "2024-05-01 10:30Z", "2024-05-01T10:30:00+2", "2024-05-01T10:30:00.Z",
           "2024-05-01T10:30ZZ", "yesterday", "", "2024" })
        QTest::addRow("bad: %s", bad) << QString::fromLatin1(bad) << QDateTime() << QDate();
}

void TestSitemapParser::readsW3cDates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, utc);
    QFETCH(QDate, written);
    SitemapEntry entry;
    int offset = 0;
    // Parses into a plain int for the offset, since the field in the entry is narrower; the value
    // is put there below, once the parse has succeeded.
    const bool read = parseW3cDateTime(text, &entry.lastModifiedMs, &offset);
    QCOMPARE(read, utc.isValid());
    if (!read)
        return;
    entry.offsetMinutes = qint16(offset);
    QCOMPARE(entry.lastModified(), utc);
    // The stored time is UTC, so the date as written can be had only with the offset. For "west of
    // UTC", 04:30 on May 2nd minus five hours is 23:30 on May 1st.
    QCOMPARE(entry.lastModifiedDate(), written);
}

void TestSitemapParser::shortcutReadsAsTheXmlReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray ns = "http://www.sitemaps.org/schemas/sitemap/0.9";
    // Left open on purpose: each row adds its own ending, after two entries that have been read by
    // then.
    const QByteArray two = kHead
        + "<url><loc>https://example.org/1</loc><lastmod>2024-05-01</lastmod></url>\n"
          "<url><loc>https://example.org/2</loc></url>\n";
    // The parameter type turns literals and joined strings into a QByteArray. Streamed straight
    // into the row, a literal would become a QString, which does not match the column.
    const auto row = [](const char *name, const QByteArray &bytes) {
        QTest::newRow(name) << bytes;
    };
    // What the scanner reads itself.
    row("generator's sitemap", urlset(40));
    // Puts much of what a correct sitemap may contain in one file: either kind of quote, blanks
    // inside tags, comments, processing instructions, foreign elements, CDATA, empty entries, and
    // an address broken up by a comment and a child element.
    row("styled, commented",
        "<?xml version='1.0' encoding='utf-8' standalone=\"yes\" ?>"
        "<?xml-stylesheet type=\"text/xsl\" href=\"//example.org/main.xsl?a=1&amp;b=2\"?>\n"
        "<!-- generated --><!---->\n<urlset\n  xmlns = \""
            + ns
            + "\"\n"
              "  xmlns:xhtml=\"http://www.w3.org/1999/xhtml\" xmlns:image='urn:image'"
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xsi:schemaLocation=\"urn:a urn:b\">\n"
              "<url >\n <loc>\n  https://example.org/a?x=1&amp;y=&lt;2&gt;&quot;&apos;</loc >"
              "<xhtml:link rel=\"alternate\" hreflang=\"de\" "
              "href=\"https://example.org/de?a&amp;b\"/>"
              "<image:image><image:loc>https://example.org/p.jpg</image:loc></image:image>"
              "<lastmod>2024-05-02T10:00:00+02:00</lastmod></url>\n"
              "<url><loc><![CDATA[https://example.org/b?x=1&y=2]]></loc><?pi inside?></url>"
              "<url><loc>https://example.org/c<!-- between -->/d<b>/e</b></loc></url>"
              "<url/><url><loc/></url><url><loc>  </loc></url>"
              "<url><loc>https://example.org/\xc3\xa9t\xc3\xa9 \xe2\x80\x83</loc>"
              "<lastmod> 2024-06-01 </lastmod><changefreq>a ] b ]] c > d</changefreq></url>"
              "<url><loc>https://example.org/f</loc><lastmod>yesterday</lastmod></url>\n"
              "</urlset >\n<!-- done -->\n<?end?>\n");
    row("prefixed sitemap namespace",
        "<s:urlset xmlns:s=\"" + ns
            + "\"><s:url><s:loc>https://example.org/s</s:loc></s:url>"
              "<url><loc>https://example.org/not</loc></url></s:urlset>");
    row("index",
        "<sitemapindex xmlns=\"" + ns
            + "\"><sitemap><loc>https://example.org/1.xml</loc>"
              "<lastmod>2004-10-01T18:23:17+00:00</lastmod></sitemap><url><loc>x</loc></url>"
              "</sitemapindex>");
    row("not a sitemap", "<html><body>Not found</body></html>");
    row("no namespace", "<urlset><url><loc>https://example.org/</loc></url></urlset>");
    row("empty", QByteArray());
    row("blank", "  \n");
    row("depth 16",
        kHead + "<url>" + QByteArray("<a>").repeated(14) + QByteArray("</a>").repeated(14)
            + "</url></urlset>");
    // About 4 MB, so this row comes in several pieces even at the largest piece size.
    row("50,000 entries", urlset(SitemapParser::kMaxEntries));
    // The longest address, in ASCII and beyond it: the limit counts characters, not bytes.
    const QByteArray longest = "https://example.org/" + QByteArray(2048 - 20, 'a');
    // One character in two bytes. 20 + 2,028 of them are 2,048 characters but 4,076 bytes, so
    // counting bytes would refuse an address that is just short enough.
    const QByteArray e = "\xc3\xa9";
    // Pairs at and just over the limit: 2,048 characters with blanks around them and 2,049, first
    // in ASCII and then beyond it. The fifth address has a no-break space at both ends, so it fits
    // only if these are trimmed before the length is checked.
    row("longest addresses",
        kHead + "<url><loc> \n" + longest + "\t</loc></url><url><loc>" + longest
            + "b</loc></url><url><loc>https://example.org/" + e.repeated(2048 - 20)
            + "</loc></url><url><loc>https://example.org/" + e.repeated(2048 - 19)
            + "</loc></url><url><loc>\xc2\xa0" + longest + "\xc2\xa0</loc></url>"
            + "<url><loc>\xc2\xa0https://example.org/x\xe2\x80\xa8</loc></url></urlset>");
    // A byte order mark is a character of the text, at its start as anywhere.
    row("byte order mark in an address",
        kHead + "<url><loc>\xef\xbb\xbfhttps://example.org/a</loc></url>"
                "<url><loc>https://example.org/\xef\xbb\xbf</loc></url></urlset>");
    // What the scanner leaves to the XML reader, after entries it has read.
    row("depth 17", two + "<url>" + QByteArray("<a>").repeated(15));
    row("50,001 entries", urlset(SitemapParser::kMaxEntries + 1));
    row("character reference",
        two + "<url><loc>https://example.org/caf&#233;</loc></url></urlset>");
    row("undeclared entity", two + "<url><loc>https://example.org/&nbsp;</loc></url></urlset>");
    row("entity without end", two + "<url><loc>https://example.org/&amp</loc></url></urlset>");
    row("]]> in text", two + "<url><loc>https://example.org/a]]>b</loc></url></urlset>");
    row("< in text", two + "<url><loc>a < b</loc></url></urlset>");
    row("mismatched tag", two + "<url><loc>https://example.org/3</lox></url></urlset>");
    row("cut off", two + "<url><loc>https://exa");
    row("cut off after the root", two + "</urlset><!-- cut");
    row("text after the root", two + "</urlset>junk");
    row("second root", two + "</urlset><urlset xmlns=\"" + ns + "\"/>");
    row("text before the root", "junk" + kHead);
    row("DTD", "<!DOCTYPE urlset>" + kHead.mid(kHead.indexOf('\n') + 1) + "</urlset>");
    row("namespace on a child",
        two
            + "<other xmlns=\"urn:other\"><url><loc>https://example.org/n</loc></url></other>"
              "<url><loc>https://example.org/3</loc></url></urlset>");
    row("undeclared prefix", two + "<x:url><loc>https://example.org/3</loc></x:url></urlset>");
    row("undeclared attribute prefix", two + "<url x:a=\"1\"/></urlset>");
    // Both prefixes stand for the same namespace, so a:k and b:k are one attribute given twice.
    // Comparing the names as written would miss it.
    row("one namespace under two prefixes",
        "<urlset xmlns=\"" + ns
            + "\" xmlns:a=\"urn:x\" xmlns:b=\"urn:x\"><url a:k=\"1\" b:k=\"2\">"
              "<loc>https://example.org/1</loc></url></urlset>");
    row("attribute twice", two + "<url k=\"1\" k=\"2\"/></urlset>");
    row("attribute without value", two + "<url k/></urlset>");
    row("attributes run together", two + "<url a=\"1\"b=\"2\"/></urlset>");
    row("< in an attribute", two + "<url a=\"<\"/></urlset>");
    // XML turns a tab in an attribute value into a blank, so this is not the sitemap namespace.
    row("tab in the namespace", "<urlset xmlns=\"\t" + ns + "\"></urlset>");
    row("empty default namespace", "<urlset xmlns=\"\"></urlset>");
    row("prefix xml", "<urlset xmlns=\"" + ns + "\" xml:lang=\"en\"></urlset>");
    row("declaring xml", "<urlset xmlns=\"" + ns + "\" xmlns:xml=\"urn:x\"></urlset>");
    row("byte order mark", "\xef\xbb\xbf" + two + "</urlset>");
    row("Latin-1 declaration",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + two.mid(two.indexOf('\n') + 1)
            + "</urlset>");
    row("version 1.1", "<?xml version=\"1.1\"?>" + two.mid(two.indexOf('\n') + 1) + "</urlset>");
    row("blank before the declaration", " " + two + "</urlset>");
    row("declaration in capitals",
        "<?XML version=\"1.0\"?>" + two.mid(two.indexOf('\n') + 1) + "</urlset>");
    row("declaration twice", "<?xml version=\"1.0\"?>" + two + "</urlset>");
    row("double dash in a comment", two + "<!-- a -- b --></urlset>");
    row("comment ending in a dash", two + "<!-- a ---></urlset>");
    row("processing instruction without a blank", two + "<?pi?x ?></urlset>");
    row("CDATA outside the root", "<![CDATA[x]]>" + kHead + "</urlset>");
    // XML readers turn a carriage return and line feed into a single line feed, so the address
    // must come out without the carriage return.
    row("carriage return in a location",
        two + "<url><loc>https://example.org/a\r\nb</loc></url>\r\n</urlset>\r\n");
    // The address has 2,050 characters before the entity and 2,091 in all, so it passes the limit
    // while its text is still coming in parts.
    row("long location",
        two + "<url><loc>https://example.org/" + QByteArray(2030, 'a') + "&amp;"
            + QByteArray(40, 'b') + "</loc></url></urlset>");
    // The blanks alone are longer than an address may be, though the address after them is short.
    row("location of many blanks",
        two + "<url><loc>" + QByteArray(3000, ' ') + "https://example.org/x</loc></url></urlset>");
    row("long date",
        two + "<url><loc>https://example.org/x</loc><lastmod>" + QByteArray(70, ' ')
            + "2024-05-01</lastmod></url></urlset>");
    row("not UTF-8", two + "<url><loc>https://example.org/caf\xe9</loc></url></urlset>");
    row("NUL", two + QByteArray("<url>\0</url>", 12) + "</urlset>");
    row("gzip", gzip(urlset(30)));
    // A gzip member ends with 8 bytes of checksum and length, so taking off 20 cuts into the
    // compressed data too.
    row("gzip, cut off", gzip(urlset(30)).chopped(20));
    row("gzip, character reference",
        gzip(two + "<url><loc>https://example.org/caf&#233;</loc></url></urlset>"));
    // Neither member is a sitemap alone: the first lacks the closing tag, and the second is
    // nothing else.
    row("gzip members", gzip(two) + gzip("</urlset>"));
}

void TestSitemapParser::shortcutReadsAsTheXmlReader()
{
    QFETCH(QByteArray, bytes);
    // Puts the time and offset of every entry into one list, so that a single comparison covers
    // all dates, in order.
    const auto datesOf = [](const Parsed &parsed) {
        QList<qint64> dates;
        for (const SitemapEntry &entry : parsed.entries)
            dates << entry.lastModifiedMs << entry.offsetMinutes;
        return dates;
    };
    // The reference: the same bytes with the shortcut off, in pieces of up to 1 MiB. The loop then
    // tries the shortcut with three piece sizes. Nothing states what a row should give, just that
    // both ways agree, so a new row needs only a name and its bytes.
    const Parsed expected = parse(bytes, 1 << 20, false);
    for (qsizetype piece : { qsizetype(1), qsizetype(7), qsizetype(1 << 20) }) {
        const Parsed parsed = parse(bytes, piece, true);
        // The whole text is compared, so the line, column and number of entries kept must be the
        // same even where the shortcut gives up halfway and the XML reader takes over.
        QCOMPARE(parsed.problem, expected.problem);
        QCOMPARE(parsed.kind, expected.kind);
        QCOMPARE(parsed.locs, expected.locs);
        QCOMPARE(datesOf(parsed), datesOf(expected));
        QCOMPARE(parsed.skipped, expected.skipped);
        QCOMPARE(parsed.unreadableDates, expected.unreadableDates);
    }
}

// Makes a main() that runs the tests without a GUI application. The include below is needed
// because the Q_OBJECT class is in a .cpp file: its generated code has to be compiled here, after
// the class is known.
QTEST_GUILESS_MAIN(TestSitemapParser)
#include "tst_sitemapparser.moc"
