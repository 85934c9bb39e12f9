/*
 * Checks Utf8List, a list of texts kept as UTF-8, by doing the same work on a QStringList and
 * comparing the two. The row tables feed appendAndRead() and mid(), which read each list back
 * through several accessors, so that one wrong text boundary shows in more than one way. The other
 * tests build their own lists for comparison, copying and size. No test leaves state for another;
 * only the constant texts are shared.
 */
#include "text/Utf8List.h"

#include <QTest>

class tst_Utf8List : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name without the
    // suffix once per row.
    void appendAndRead_data();
    void appendAndRead();
    void mid_data();
    void mid();
    void boundariesAreCompared();
    void copiesAreIndependent();
    void manyTexts();
};

namespace {

// Non-ASCII texts, each after ASCII characters, so that the byte-a-character copy has begun
// when the encoder must take over.
const QString kAcute = QStringLiteral("https://www.example.org/caf\u00e9");
// One character from two UTF-16 units, which takes four bytes in UTF-8.
const QString kClef = QStringLiteral("https://www.example.org/") + QChar(0xd834) + QChar(0xdd1e);
// Kept out of the round-trip rows: UTF-8 cannot carry half a pair, so the text read back differs
// from this one.
const QString kLoneSurrogate = QStringLiteral("ab") + QChar(0xd800);

} // namespace

void tst_Utf8List::appendAndRead_data()
{
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("none") << QStringList();
    // One text of no bytes: size() is 1 while byteCount() is 0, so isEmpty() must go by the count
    // of texts.
    QTest::newRow("one empty") << QStringList { QString() };
    QTest::newRow("empty ones around") << QStringList { QString(), QStringLiteral("a"), QString() };
    QTest::newRow("ascii") << QStringList { QStringLiteral("https://www.example.org/"),
                                            QStringLiteral("https://www.example.org/a?b=c") };
    QTest::newRow("two-byte after ascii") << QStringList { QStringLiteral("x"), kAcute };
    QTest::newRow("surrogate pair, then ascii")
        << QStringList { kClef, QStringLiteral("https://www.example.org/b") };
    // Three characters and three bytes; a reader that stopped at the NUL would give back only "a".
    QTest::newRow("nul character") << QStringList { QStringLiteral("a") + QChar(0) + u'b' };
    // A byte order mark at a text's start is one of its characters, once or twice.
    QTest::newRow("byte order marks")
        << QStringList { QChar(0xfeff) + QStringLiteral("https://www.example.org/"),
                         QString(2, QChar(0xfeff)) + u'a', QString(QChar(0xfeff)) };
}

void tst_Utf8List::appendAndRead()
{
    QFETCH(QStringList, texts);

    Utf8List fromText;
    Utf8List fromBytes;
    qsizetype bytes = 0;
    for (const QString &text : std::as_const(texts)) {
        fromText.append(QStringView(text));
        fromBytes.append(QByteArrayView(text.toUtf8()));
        // Counts encoded bytes, not characters: kAcute has 28 characters but adds 29.
        bytes += text.toUtf8().size();
    }
    QCOMPARE(fromText.size(), texts.size());
    QCOMPARE(fromText.isEmpty(), texts.isEmpty());
    QCOMPARE(fromText.byteCount(), bytes);
    QVERIFY(fromText == fromBytes);
    QVERIFY(fromText == texts);
    QVERIFY(texts == fromText);
    QVERIFY(fromText == Utf8List::fromStringList(texts));
    QCOMPARE(fromText.toStringList(), texts);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCOMPARE(fromText.at(i), texts.at(i));
        QCOMPARE(fromText.utf8(i), texts.at(i).toUtf8());
        QVERIFY(fromText.equals(i, texts.at(i)));
        // One more character must not match, so comparing only the stored text's length is not
        // enough.
        QVERIFY(!fromText.equals(i, texts.at(i) + u'x'));
    }
    QStringList walked;
    for (const QString &text : fromText)
        walked.append(text);
    QCOMPARE(walked, texts);
    // Unlike the reads in the loop, value() is asked just outside both ends and must give an empty
    // text; for the empty list, index 0 is already outside.
    QCOMPARE(fromText.value(-1), QString());
    QCOMPARE(fromText.value(texts.size()), QString());
}

void tst_Utf8List::mid_data()
{
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<qsizetype>("length");

    // The list in mid() has five texts, and a length of -1 means all that follow, as in
    // QStringList::mid().
    QTest::newRow("all") << qsizetype(0) << qsizetype(-1);
    QTest::newRow("from the first, some") << qsizetype(0) << qsizetype(2);
    QTest::newRow("inner") << qsizetype(1) << qsizetype(3);
    QTest::newRow("to the end") << qsizetype(3) << qsizetype(-1);
    // The length is cut to what is there: only the text at 4 comes back.
    QTest::newRow("past the end") << qsizetype(4) << qsizetype(10);
    QTest::newRow("the last alone") << qsizetype(4) << qsizetype(1);
    QTest::newRow("none") << qsizetype(2) << qsizetype(0);
    QTest::newRow("from the end") << qsizetype(5) << qsizetype(-1);
    QTest::newRow("beyond the end") << qsizetype(9) << qsizetype(2);
}

void tst_Utf8List::mid()
{
    QFETCH(qsizetype, pos);
    QFETCH(qsizetype, length);
    // In UTF-8 these take 2, 29, 0, 28 and 1 bytes. The "inner" row therefore takes 57 bytes that
    // begin at byte 2 of the source, and the piece must still read them from its own index 0.
    const QStringList texts { QStringLiteral("aa"), kAcute, QString(), kClef, QStringLiteral("e") };
    const Utf8List list = Utf8List::fromStringList(texts);
    const Utf8List part = list.mid(pos, length);
    const QStringList expected = texts.mid(pos, length);
    QVERIFY(part == expected);
    QCOMPARE(part.toStringList(), expected);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(part.utf8(i), expected.at(i).toUtf8());
    // A piece goes on as a list of its own.
    Utf8List longer = part;
    // Also run on the empty pieces, where "z" becomes the only text.
    longer.append(QStringView(u"z"));
    QCOMPARE(longer.last(), QStringLiteral("z"));
    QCOMPARE(longer.size(), expected.size() + 1);
}

void tst_Utf8List::boundariesAreCompared()
{
    // The same bytes cut otherwise are other texts.
    const Utf8List ab_c = Utf8List::fromStringList({ QStringLiteral("ab"), QStringLiteral("c") });
    const Utf8List a_bc = Utf8List::fromStringList({ QStringLiteral("a"), QStringLiteral("bc") });
    QVERIFY(ab_c != a_bc);
    QVERIFY(!(ab_c == QStringList { QStringLiteral("a"), QStringLiteral("bc") }));
    QVERIFY(!(ab_c == QStringList { QStringLiteral("ab") }));
    // An empty text at the end adds no bytes, so only the count tells these two apart.
    QVERIFY(!(ab_c == QStringList { QStringLiteral("ab"), QStringLiteral("c"), QString() }));
    // An unpaired surrogate is kept as UTF-8 does: replaced, the same on every path.
    Utf8List lone;
    lone.append(QStringView(kLoneSurrogate));
    QCOMPARE(lone.utf8(0), kLoneSurrogate.toUtf8());
    QCOMPARE(lone.at(0), QString::fromUtf8(kLoneSurrogate.toUtf8()));
}

void tst_Utf8List::copiesAreIndependent()
{
    Utf8List list = Utf8List::fromStringList({ QStringLiteral("a"), QStringLiteral("b") });
    const Utf8List copy = list;
    // The copy is read after the append and again after clear(), so neither change may reach it.
    list.append(QStringView(u"c"));
    QCOMPARE(copy.toStringList(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    QCOMPARE(list.size(), 3);
    list.clear();
    QVERIFY(list.isEmpty());
    QCOMPARE(list.byteCount(), 0);
    QCOMPARE(copy.last(), QStringLiteral("b"));
}

void tst_Utf8List::manyTexts()
{
    // As many texts as a large site has URLs, their bytes past 16 MiB and their count past
    // 2^18: an end kept in too few bits, or a table grown wrongly, shows at the far end.
    constexpr qsizetype kCount = 300'000;
    const auto textOf = [](qsizetype i) {
        return QStringLiteral("https://www.example.org/section/an-article-with-a-title-%1.html")
            .arg(i);
    };
    Utf8List list;
    // Asks for 15,000,000 bytes, fewer than the 19,988,890 appended below, so the list must also
    // take more than was reserved.
    list.reserve(kCount, kCount * 50);
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < kCount; ++i) {
        const QString text = textOf(i);
        list.append(QStringView(text));
        // Characters equal bytes here only because these texts are all ASCII.
        bytes += text.size();
    }
    QVERIFY(bytes > 16 * 1024 * 1024);
    QCOMPARE(list.size(), kCount);
    QCOMPARE(list.byteCount(), bytes);
    // Reads the first two texts, both sides of 2^16, index 2^18 and the last.
    for (const qsizetype i : { qsizetype(0), qsizetype(1), qsizetype(65'535), qsizetype(65'536),
                               qsizetype(262'144), kCount - 1 })
        QCOMPARE(list.at(i), textOf(i));
    QCOMPARE(list.last(), textOf(kCount - 1));
    QCOMPARE(list.mid(kCount - 2).toStringList(),
             (QStringList { textOf(kCount - 2), textOf(kCount - 1) }));
}

QTEST_GUILESS_MAIN(tst_Utf8List)
#include "tst_utf8list.moc"
