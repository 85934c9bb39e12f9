/*
 * Tests singleLine, which turns text from outside into one short line fit for display. Control,
 * separator and direction characters are removed, the ends trimmed, and only then is the length
 * limited. Every row is also checked against kLongestOutsideText.
 */
#include "submission/SingleLine.h"

#include <QTest>

class tst_SingleLine : public QObject
{
    Q_OBJECT

private slots:
    void singleLine_data();
    void singleLine();
};

void tst_SingleLine::singleLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    // With the ellipsis added this makes 100 units, so the mark counts towards the limit.
    const QString x99(99, QLatin1Char('x'));
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("plain") << "Not Found"
                           << "Not Found";
    // Line breaks are removed without putting a space in their place, so the words on both sides
    // join.
    QTest::newRow("lone CRs") << "Not Found\rgoogle.com:\rCompleted sucessfuly.\r"
                              << "Not Foundgoogle.com:Completed sucessfuly.";
    QTest::newRow("CR LF and LF") << "a\r\nb\nc"
                                  << "abc";
    // Only the escape character goes; the rest of the terminal sequence, [31m, is ordinary text
    // and stays.
    QTest::newRow("other C0, DEL and C1")
        << QString::fromUtf8("a\tb\x0b\x0c\x1b[31mc\x7f\u0085d") << "ab[31mcd";
    QTest::newRow("NUL") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b") << "ab";
    QTest::newRow("line and paragraph separators") << QString::fromUtf8("a\u2028b\u2029c") << "abc";
    QTest::newRow("bidirectional override")
        << QString::fromUtf8("abc\u202Edef\u2066g\u200F") << "abcdefg";
    QTest::newRow("letters of any script stay")
        << QString::fromUtf8("Zażółć 日本語 😀 ‍x")
        << QString::fromUtf8("Zażółć 日本語 😀 ‍x");
    QTest::newRow("spaces around are trimmed") << "  Not Found \r "
                                               << "Not Found";
    QTest::newRow("only controls") << "\r\n\t"
                                   << "";
    QTest::newRow("100 characters stay whole")
        << QString(100, QLatin1Char('x')) << QString(100, QLatin1Char('x'));
    QTest::newRow("101 are cut") << QString(101, QLatin1Char('x')) << x99 + ellipsis;
    QTest::newRow("controls do not count") << QString(100, QLatin1Char('x')) + "\r\n"
                                           << QString(100, QLatin1Char('x'));
    // Trimming comes before measuring: 600 characters become 100 and need no cut.
    QTest::newRow("trailing spaces do not count") << QString(100, QLatin1Char('x'))
            + QString(500, QLatin1Char(' ')) << QString(100, QLatin1Char('x'));
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('x')) << x99 + ellipsis;
    // An emoji is two UTF-16 units; the cut never leaves half of one.
    QTest::newRow("cut beside a pair") << QString(98, QLatin1Char('x')) + QString::fromUtf8("😀😀😀")
                                       << QString(98, QLatin1Char('x')) + ellipsis;
}

void tst_SingleLine::singleLine()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    // The leading colons reach the function under test, which the slot of the same name would
    // otherwise hide.
    const QString result = ::singleLine(text);
    QCOMPARE(result, line);
    // Counted in UTF-16 units. The last row gives 99, because a 99th unit of text would split the
    // first emoji.
    QVERIFY(result.size() <= kLongestOutsideText);
}

QTEST_GUILESS_MAIN(tst_SingleLine)
#include "tst_singleline.moc"
