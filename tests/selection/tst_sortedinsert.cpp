/*
 * Builds a list one entry at a time at the rows that sortedInsertRow() names and checks that the
 * result is sorted without regard to case, with equal entries in order of arrival.
 */
#include "selection/SortedInsert.h"

#include <QStringListModel>
#include <QTest>

class tst_SortedInsert : public QObject
{
    Q_OBJECT

private slots:
    void insertsInPlace_data();
    void insertsInPlace();
};

void tst_SortedInsert::insertsInPlace_data()
{
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("sorted");

    QTest::newRow("empty list") << QStringList { "Lycos" } << QStringList { "Lycos" };
    QTest::newRow("alphabetical") << QStringList { "WebCrawler", "AltaVista", "Lycos" }
                                  << QStringList { "AltaVista", "Lycos", "WebCrawler" };
    // Letter case is ignored: a plain comparison would put every capital first.
    QTest::newRow("ignoring case")
        << QStringList { "b", "A", "c", "B" } << QStringList { "A", "b", "B", "c" };
    // A new entry goes behind its equals: go; go, Go; go, Go, GO; then a in front of them all.
    QTest::newRow("equal entries keep their arrival order")
        << QStringList { "go", "Go", "GO", "a" } << QStringList { "a", "go", "Go", "GO" };
    QTest::newRow("empty entry first")
        << QStringList { "Travel", "", "arts" } << QStringList { "", "arts", "Travel" };
}

void tst_SortedInsert::insertsInPlace()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, sorted);

    QStringListModel list;
    for (const QString &text : std::as_const(arrivals)) {
        // The row has to be asked for before the insertion, while the list is still sorted;
        // insertRow() first puts in an empty string, which would stand in the way of the search.
        const int row = sortedInsertRow(list, text);
        list.insertRow(row);
        list.setData(list.index(row), text);
    }
    QCOMPARE(list.stringList(), sorted);
}

QTEST_APPLESS_MAIN(tst_SortedInsert)
#include "tst_sortedinsert.moc"
