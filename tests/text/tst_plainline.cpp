#include "text/PlainLine.h"

#include <QTest>

Q_DECLARE_METATYPE(PlainControls)

class tst_PlainLine : public QObject
{
    Q_OBJECT

private slots:
    void plainLine_data();
    void plainLine();
};

void tst_PlainLine::plainLine_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<PlainControls>("controls");
    QTest::addColumn<QString>("cutMark");
    QTest::addColumn<QString>("line");

    const QString ellipsis(QChar(0x2026));
    const auto x = [](int count) {
        return QString(count, QLatin1Char('x'));
    };
    const auto bytes = [](const QString &text) {
        return text.toUtf8();
    };

    // As the classic engines' report shows an answer: every control character removed, at
    // most 100 characters with the "…".
    const auto removed = PlainControls::Removed;
    QTest::newRow("report: plain")
        << QByteArray("Not Found") << 100 << removed << ellipsis << "Not Found";
    QTest::newRow("report: lone CRs")
        << QByteArray("Not Found\rgoogle.com:\rCompleted sucessfuly.\r") << 100 << removed
        << ellipsis << "Not Foundgoogle.com:Completed sucessfuly.";
    QTest::newRow("report: CR LF and LF")
        << QByteArray("a\r\nb\nc") << 100 << removed << ellipsis << "abc";
    QTest::newRow("report: other C0, DEL and C1")
        << bytes(QString::fromUtf8("a\tb\x0b\x0c\x1b[31mc\x7f\u0085d")) << 100 << removed
        << ellipsis << "ab[31mcd";
    QTest::newRow("report: NUL") << QByteArray("a\0b", 3) << 100 << removed << ellipsis << "ab";
    QTest::newRow("report: line and paragraph separators")
        << bytes(QString::fromUtf8("a\u2028b\u2029c")) << 100 << removed << ellipsis << "abc";
    QTest::newRow("report: bidirectional override")
        << bytes(QString::fromUtf8("abc\u202Edef\u2066g\u200F")) << 100 << removed << ellipsis
        << "abcdefg";
    // The joiner after the space shapes emoji and scripts; it stays.
    QTest::newRow("report: letters of any script stay")
        << bytes(QString::fromUtf8("Zażółć 日本語 😀 \u200Dx")) << 100 << removed << ellipsis
        << QString::fromUtf8("Zażółć 日本語 😀 \u200Dx");
    QTest::newRow("report: spaces around are trimmed")
        << QByteArray("  Not Found \r ") << 100 << removed << ellipsis << "Not Found";
    QTest::newRow("report: only controls")
        << QByteArray("\r\n\t") << 100 << removed << ellipsis << "";
    QTest::newRow("report: 100 characters stay whole")
        << bytes(x(100)) << 100 << removed << ellipsis << x(100);
    QTest::newRow("report: 101 are cut")
        << bytes(x(101)) << 100 << removed << ellipsis << x(99) + ellipsis;
    QTest::newRow("report: controls do not count")
        << bytes(x(100) + "\r\n") << 100 << removed << ellipsis << x(100);
    QTest::newRow("report: trailing spaces do not count")
        << bytes(x(100) + QString(500, QLatin1Char(' '))) << 100 << removed << ellipsis << x(100);
    QTest::newRow("report: a megabyte")
        << bytes(x(1 << 20)) << 100 << removed << ellipsis << x(99) + ellipsis;
    // An emoji is two UTF-16 units; the cut never leaves half of one.
    QTest::newRow("report: cut beside a pair") << bytes(x(98) + QString::fromUtf8("😀😀😀")) << 100
                                               << removed << ellipsis << x(98) + ellipsis;

    // As a reason phrase, an address or a file's words show: every control character a space.
    const auto spaced = PlainControls::Spaced;
    QTest::newRow("spaced: line breaks and tabs")
        << QByteArray("  Bad\r\n\tRequest\n\n") << 200 << spaced << ellipsis << "Bad Request";
    QTest::newRow("spaced: control characters")
        << QByteArray("a\x1b[31mb\x07") << 200 << spaced << ellipsis << "a [31mb";
    // A right-to-left override would make the rest of a report line read backwards.
    QTest::newRow("spaced: direction override")
        << QByteArray("evil\xE2\x80\xAEtxt.exe") << 200 << spaced << ellipsis << "evil txt.exe";
    QTest::newRow("spaced: bad UTF-8")
        << QByteArray("a\xff") << 200 << spaced << ellipsis << "a\uFFFD";
    QTest::newRow("spaced: cut") << QByteArray("abcdefghij") << 5 << spaced << ellipsis
                                 << "abcd\u2026";
    QTest::newRow("spaced: cut not inside a pair")
        << QByteArray("abc\xF0\x9F\x98\x80") << 4 << spaced << ellipsis << "abc\u2026";
    QTest::newRow("spaced: no space before the mark")
        << QByteArray("abc defgh") << 5 << spaced << ellipsis << "abc\u2026";

    // As an IndexNow engine's words end a line: line breaks become spaces, other controls go,
    // and the cut has no mark.
    const auto breaks = PlainControls::BreaksSpaced;
    QTest::newRow("engine's words: controls")
        << QByteArray("Key not found\r\n\tat\x1b[31m /k.txt\x07\xe2\x80\xae!") << 200 << breaks
        << QString() << "Key not found at[31m /k.txt!";
    QTest::newRow("engine's words: cut")
        << bytes(x(300) + "END") << 200 << breaks << QString() << x(200);
}

void tst_PlainLine::plainLine()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, maxChars);
    QFETCH(PlainControls, controls);
    QFETCH(QString, cutMark);
    QFETCH(QString, line);

    const QString fromBytes = ::plainLine(utf8, maxChars, controls, cutMark);
    QCOMPARE(fromBytes, line);
    QVERIFY(fromBytes.size() <= maxChars);
    // Text already decoded reads the same.
    QCOMPARE(::plainLine(QString::fromUtf8(utf8), maxChars, controls, cutMark), line);
}

QTEST_GUILESS_MAIN(tst_PlainLine)
#include "tst_plainline.moc"
