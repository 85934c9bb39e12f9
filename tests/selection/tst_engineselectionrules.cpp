/*
 * Feeds ticks and unticks to an EngineSelection that works on two QStringListModels, then compares
 * both models with the expected lists. The first model holds the chosen labels sorted without
 * regard to case, the second the queue in order of arrival. One test takes its cases from a table
 * of steps; the two others change the queue without going through the selection, because a run
 * shares that model.
 */
#include "selection/EngineSelection.h"

#include <QStringListModel>
#include <QTest>

// The tick and untick rules on two plain models, without a window.
class tst_EngineSelectionRules : public QObject
{
    Q_OBJECT

private slots:
    void ticksAndUnticks_data();
    void ticksAndUnticks();
    void untickTakesEntriesTheQueueGotElsewhere();
    void queueEmptiedByTheRunTakesNewTicks();
};

// A step is "+label" for a tick and "-label" for an untick.
void tst_EngineSelectionRules::ticksAndUnticks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("queue");

    QTest::newRow("nothing") << QStringList {} << QStringList {} << QStringList {};
    QTest::newRow("ticks sort the chosen list and queue in order")
        << QStringList { "+WebCrawler", "+AltaVista", "+Lycos" }
        << QStringList { "AltaVista", "Lycos", "WebCrawler" }
        << QStringList { "WebCrawler", "AltaVista", "Lycos" };
    QTest::newRow("the order ignores letter case")
        << QStringList { "+beta", "+Alpha", "+gamma", "+Delta" }
        << QStringList { "Alpha", "beta", "Delta", "gamma" }
        << QStringList { "beta", "Alpha", "gamma", "Delta" };
    // Sorting treats the three as equal, so a new one goes behind those already there.
    QTest::newRow("equal in all but case keep the order they came in")
        << QStringList { "+abc", "+ABC", "+Abc" } << QStringList { "abc", "ABC", "Abc" }
        << QStringList { "abc", "ABC", "Abc" };
    QTest::newRow("an untick takes the label out of both")
        << QStringList { "+Lycos", "+Google", "+Excite", "-Google" }
        << QStringList { "Excite", "Lycos" } << QStringList { "Lycos", "Excite" };
    // The queue goes Google, Excite; Excite; Excite, Lycos; Excite, Lycos, Google, while sorting
    // puts Google back between the two others.
    QTest::newRow("a tick again puts the label at the end of the queue")
        << QStringList { "+Google", "+Excite", "-Google", "+Lycos", "+Google" }
        << QStringList { "Excite", "Google", "Lycos" }
        << QStringList { "Excite", "Lycos", "Google" };
    // Sorting ignores case but removal does not: of Google, google and Google Blog, just the exact
    // Google goes.
    QTest::newRow("an untick matches the whole label and its case")
        << QStringList { "+Google", "+google", "+Google Blog", "-Google" }
        << QStringList { "google", "Google Blog" } << QStringList { "google", "Google Blog" };
    QTest::newRow("an untick of a label not chosen changes nothing")
        << QStringList { "+Google", "-Lycos" } << QStringList { "Google" }
        << QStringList { "Google" };
    // A tick does not look for the label first: the chosen list becomes Google, Google, Lycos, and
    // one untick takes out both.
    QTest::newRow("a label ticked twice is listed twice and unticked at once")
        << QStringList { "+Google", "+Lycos", "+Google", "-Google" } << QStringList { "Lycos" }
        << QStringList { "Lycos" };
    // A bare sign is a step with an empty label. After the tick the chosen list is the empty entry
    // and Google, and the untick removes just the empty one.
    QTest::newRow("an empty label is a label like any other")
        << QStringList { "+Google", "+", "-" } << QStringList { "Google" }
        << QStringList { "Google" };
}

void tst_EngineSelectionRules::ticksAndUnticks()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, queue);

    QStringListModel selectedModel;
    QStringListModel queueModel;
    // The models are declared first so that they outlive the selection working on them.
    EngineSelection selection(selectedModel, queueModel);
    for (const QString &step : steps)
        selection.setTicked(step.mid(1), step.startsWith(u'+'));

    QCOMPARE(selectedModel.stringList(), selected);
    QCOMPARE(queueModel.stringList(), queue);
}

void tst_EngineSelectionRules::untickTakesEntriesTheQueueGotElsewhere()
{
    // The queue is the run's too: entries that came in some other way leave with the untick.
    QStringListModel selectedModel;
    QStringListModel queueModel({ "Google", "Lycos", "Google" });
    EngineSelection selection(selectedModel, queueModel);
    selection.setTicked(QStringLiteral("Google"), true);
    // The tick appends even though Google is queued twice already; the untick below then takes out
    // all three.
    QCOMPARE(queueModel.stringList(), QStringList({ "Google", "Lycos", "Google", "Google" }));

    selection.setTicked(QStringLiteral("Google"), false);
    QCOMPARE(selectedModel.stringList(), QStringList {});
    QCOMPARE(queueModel.stringList(), QStringList { "Lycos" });
}

void tst_EngineSelectionRules::queueEmptiedByTheRunTakesNewTicks()
{
    QStringListModel selectedModel;
    QStringListModel queueModel;
    EngineSelection selection(selectedModel, queueModel);
    selection.setTicked(QStringLiteral("Google"), true);
    selection.setTicked(QStringLiteral("Lycos"), true);
    queueModel.removeRows(0, queueModel.rowCount()); // the run has sent both

    // The chosen list still holds both; the untick clears it and the new tick alone is queued.
    selection.setTicked(QStringLiteral("Google"), false);
    selection.setTicked(QStringLiteral("Excite"), true);
    // Lycos stays chosen but does not come back into the queue, as it was not ticked again.
    QCOMPARE(selectedModel.stringList(), QStringList({ "Excite", "Lycos" }));
    QCOMPARE(queueModel.stringList(), QStringList { "Excite" });
}

// QStringListModel belongs to Qt Core, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(tst_EngineSelectionRules)
#include "tst_engineselectionrules.moc"
