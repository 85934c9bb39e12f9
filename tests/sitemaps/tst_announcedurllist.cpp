/*
 * Checks a list of URLs and last-change times that hands them out as UTF-8 and as milliseconds
 * since 1970, with a plain QList of the same entries as the yardstick. The data goes in whole, one
 * by one or as two parallel lists, and comes back through indexes, iteration, slices and
 * comparison. The last tests cover what copies share: the URL bytes, but not later changes, nor
 * the mark that says the URLs are known to be distinct.
 */
#include "sitemaps/AnnouncedUrlList.h"

#include <QTest>

class tst_AnnouncedUrlList : public QObject
{
    Q_OBJECT

private slots:
    void keepsUrlsAndTimes_data();
    void keepsUrlsAndTimes();
    void pieces_data();
    void pieces();
    void comparesUrlsAndTimes();
    void sharesTheCleanersList();
    void distinctOnlyWhileNothingIsAdded();
};

namespace {

// Fixed to UTC, so the results do not depend on the time zone of the machine.
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// The same instant as kNoon, as a sitemap in Berlin writes it.
const QDateTime kNoonInBerlin(QDate(2024, 5, 1), QTime(14, 0), Qt::OffsetFromUTC, 2 * 3600);

// The path is read as UTF-8, so "caf\xc3\xa9" ends in one accented letter. Without a second
// argument the time is an invalid QDateTime, which means no date.
AnnouncedUrl page(const char *path, const QDateTime &lastmod = {})
{
    return { QStringLiteral("https://www.example.org/") + QString::fromUtf8(path), lastmod };
}

} // namespace

void tst_AnnouncedUrlList::keepsUrlsAndTimes_data()
{
    QTest::addColumn<QList<AnnouncedUrl>>("urls");

    QTest::newRow("none") << QList<AnnouncedUrl>();
    QTest::newRow("without lastmod") << QList<AnnouncedUrl> { page("a"), page("b") };
    QTest::newRow("with and without")
        << QList<AnnouncedUrl> { page("a", kNoon), page("b"), page("c", kNoon.addMSecs(1)) };
    // 14:00 at two hours east is 12:00 UTC, so the entry must compare equal by its instant
    // although the zone is lost.
    QTest::newRow("another zone") << QList<AnnouncedUrl> { page("a", kNoonInBerlin) };
    // One millisecond before 1970 is the value -1, which must not be mistaken for the mark of a
    // missing date.
    QTest::newRow("before 1970") << QList<AnnouncedUrl> { page(
        "old", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)) };
    QTest::newRow("non-ascii, the same twice")
        << QList<AnnouncedUrl> { page("caf\xc3\xa9", kNoon), page("caf\xc3\xa9") };
}

// Builds the list both in one go and by append(), then reads it back in several ways; all of them
// must agree with the QList.
void tst_AnnouncedUrlList::keepsUrlsAndTimes()
{
    QFETCH(QList<AnnouncedUrl>, urls);

    const AnnouncedUrlList list(urls);
    QCOMPARE(list.size(), urls.size());
    QVERIFY(list == urls);
    QVERIFY(urls == list);
    QCOMPARE(list.toList(), urls);
    AnnouncedUrlList appended;
    for (const AnnouncedUrl &url : std::as_const(urls))
        appended.append(url);
    QVERIFY(appended == list);
    QList<AnnouncedUrl> walked;
    for (const AnnouncedUrl &url : list)
        walked.append(url);
    QCOMPARE(walked, urls);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const AnnouncedUrl url = list.at(i);
        QCOMPARE(url.url, urls.at(i).url);
        QCOMPARE(list.urlUtf8(i), urls.at(i).url.toUtf8());
        // The instant is kept; the zone it was written in is not needed after the sitemap.
        QCOMPARE(url.lastmod.isValid(), urls.at(i).lastmod.isValid());
        QCOMPARE(url.lastmod, urls.at(i).lastmod);
        if (url.lastmod.isValid())
            QCOMPARE(list.lastmodMs(i), urls.at(i).lastmod.toMSecsSinceEpoch());
        else
            QCOMPARE(list.lastmodMs(i), AnnouncedUrlList::kNoDate);
    }
}

// QList::mid() sets the expected result: a length of -1 runs to the end, a length past the end is
// cut, and a start at the size gives an empty list. With four entries, position 3 and length 10
// leave just "d".
void tst_AnnouncedUrlList::pieces_data()
{
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<qsizetype>("length");

    QTest::newRow("all") << qsizetype(0) << qsizetype(-1);
    QTest::newRow("a post's first") << qsizetype(0) << qsizetype(2);
    QTest::newRow("inner") << qsizetype(1) << qsizetype(2);
    QTest::newRow("last, cut short") << qsizetype(3) << qsizetype(10);
    QTest::newRow("none left") << qsizetype(4) << qsizetype(10);
}

void tst_AnnouncedUrlList::pieces()
{
    QFETCH(qsizetype, pos);
    QFETCH(qsizetype, length);
    const QList<AnnouncedUrl> urls { page("a", kNoon), page("b"), page("c", kNoonInBerlin),
                                     page("d", kNoon.addDays(1)) };
    const AnnouncedUrlList list(urls);
    QCOMPARE(list.toList(pos, length), urls.mid(pos, length));
    QVERIFY(list.mid(pos, length) == urls.mid(pos, length));
}

void tst_AnnouncedUrlList::comparesUrlsAndTimes()
{
    const AnnouncedUrlList list { page("a", kNoon), page("b") };
    QVERIFY(list == (AnnouncedUrlList { page("a", kNoonInBerlin), page("b") }));
    QVERIFY(list != (AnnouncedUrlList { page("a"), page("b") }));
    QVERIFY(list != (AnnouncedUrlList { page("a", kNoon), page("b", kNoon) }));
    QVERIFY(list != (AnnouncedUrlList { page("a", kNoon), page("c") }));
    QVERIFY(!(list == QList<AnnouncedUrl> { page("a", kNoon.addSecs(1)), page("b") }));
    // A list that matches as far as it goes is still different when it is shorter.
    QVERIFY(!(list == QList<AnnouncedUrl> { page("a", kNoon) }));

    AnnouncedUrlList changed = list;
    changed.setLastmod(1, kNoon);
    QCOMPARE(changed.lastmod(1), kNoon);
    QVERIFY(!list.lastmod(1).isValid()); // the copy it came from is as it was
    // An invalid time takes the date away again, stored as kNoDate.
    changed.setLastmod(0, QDateTime());
    QCOMPARE(changed.lastmodMs(0), AnnouncedUrlList::kNoDate);
}

void tst_AnnouncedUrlList::sharesTheCleanersList()
{
    const Utf8List urls = Utf8List::fromStringList({ QStringLiteral("https://www.example.org/a"),
                                                     QStringLiteral("https://www.example.org/b") });
    const AnnouncedUrlList list(urls, { kNoon.toMSecsSinceEpoch(), AnnouncedUrlList::kNoDate });
    // Compares addresses, not text: equal pointers mean that the list uses the caller's bytes and
    // made no copy of them.
    QCOMPARE(list.urls().utf8(0).constData(), urls.utf8(0).constData());
    QVERIFY(list == (QList<AnnouncedUrl> { page("a", kNoon), page("b") }));
}

void tst_AnnouncedUrlList::distinctOnlyWhileNothingIsAdded()
{
    const Utf8List urls = Utf8List::fromStringList({ QStringLiteral("https://www.example.org/a"),
                                                     QStringLiteral("https://www.example.org/b") });
    const QList<qint64> times(2, AnnouncedUrlList::kNoDate);
    // The two URLs do differ, yet the constructor makes no such promise; the mark comes from
    // distinct(), where the caller vouches for it.
    QVERIFY(!AnnouncedUrlList(urls, times).isKnownDistinct());
    QVERIFY(!AnnouncedUrlList(QList<AnnouncedUrl> { page("a") }).isKnownDistinct());
    const AnnouncedUrlList list = AnnouncedUrlList::distinct(urls, times);
    QVERIFY(list.isKnownDistinct());
    // A slice of distinct URLs is distinct as well, so mid() may keep the mark.
    QVERIFY(list.mid(1).isKnownDistinct());
    // Whatever is added may be there already: a run looks for duplicates again.
    AnnouncedUrlList more = list;
    more.append(page("a"));
    QVERIFY(!more.isKnownDistinct());
    AnnouncedUrlList bytes = list;
    // The overload that takes bytes must drop the mark just as the one above does.
    bytes.append(list.urlUtf8(0), AnnouncedUrlList::kNoDate);
    QVERIFY(!bytes.isKnownDistinct());
    QVERIFY(list.isKnownDistinct());
}

QTEST_GUILESS_MAIN(tst_AnnouncedUrlList)
#include "tst_announcedurllist.moc"
