#include "history/HistoryTableModel.h"
#include "history/SubmissionHistory.h"
#include "history/frmHistory.h"
#include "shell/MessageBox.h"
#include "shell/SaveFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
// Several slices of the save, so that it returns to the event loop more than once.
constexpr int kRows = 12000;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The History window saving a large history as CSV: the window keeps turning its event loop
// while the rows are written, its progress dialog cancels, and the file is the one a save in
// one go writes.
class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveKeepsTheWindowTurning();
    void cancelLeavesNoFile();

private:
    // Clicks Save as CSV, answering the file dialog with `path`; `onTick` runs at each turn of a
    // zero timer while the click is being handled, with the number of turns so far.
    int saveWhileTicking(const QString &path, const std::function<void(int)> &onTick);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmHistory> m_window;
};

void tst_HistoryWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString file = m_dir->filePath(QStringLiteral("quorvel.sqlite"));
    {
        SubmissionHistory history(file);
        QVERIFY(history.isOpen());
        QList<AnnouncedUrl> urls;
        for (int i = 0; i < kRows; ++i)
            urls.append({ QStringLiteral("https://www.example.org/page-%1").arg(i), {} });
        QVERIFY(history.recordBatch(kEndpoint, QStringLiteral("www.example.org"), urls, 200,
                                    QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC)));
    }
    MessageBox::setAnswering(true);
    SaveFileDialog::setAnswering(true);
    m_window = std::make_unique<frmHistory>(HistoryLocation::sqliteFile(file),
                                            QHash<QString, QString> {}, QString());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_HistoryWindow::cleanup()
{
    m_window.reset();
    MessageBox::takeShown();
    MessageBox::setAnswering(false);
    SaveFileDialog::setAnswering(false);
}

int tst_HistoryWindow::saveWhileTicking(const QString &path, const std::function<void(int)> &onTick)
{
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] { onTick(++ticks); });
    ticker.start();
    SaveFileDialog::setNextAnswer(path);
    // No event loop runs between the start of the timer and the click: every turn it counts
    // came while the click was being handled.
    m_window->findChild<QPushButton *>(QStringLiteral("cmdSaveCsv"))->click();
    ticker.stop();
    return ticks;
}

void tst_HistoryWindow::saveKeepsTheWindowTurning()
{
    const QString path = m_dir->filePath(QStringLiteral("history.csv"));
    bool sawProgress = false;
    const int ticks = saveWhileTicking(path, [&](int) {
        if (m_window->findChild<QProgressDialog *>(QStringLiteral("prgSaveCsv")))
            sawProgress = true;
    });
    QVERIFY2(ticks > 1, qPrintable(QString::number(ticks)));
    QVERIFY(sawProgress);
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // The dialog is gone with the save.
    QVERIFY(!m_window->findChild<QProgressDialog *>(QStringLiteral("prgSaveCsv")));

    // The file a save in one go writes, every row of it.
    HistoryTableModel model;
    QVERIFY(model.open(m_dir->filePath(QStringLiteral("quorvel.sqlite")), nullptr));
    QVERIFY(model.setFilter({}));
    const QString whole = m_dir->filePath(QStringLiteral("whole.csv"));
    QVERIFY(model.saveCsv(whole).ok);
    const QByteArray saved = contents(path);
    QCOMPARE(saved, contents(whole));
    QCOMPARE(saved.count('\n'), kRows + 1);
}

void tst_HistoryWindow::cancelLeavesNoFile()
{
    const QString path = m_dir->filePath(QStringLiteral("history.csv"));
    const int ticks = saveWhileTicking(path, [&](int tick) {
        if (tick != 2)
            return;
        auto *progress = m_window->findChild<QProgressDialog *>(QStringLiteral("prgSaveCsv"));
        QVERIFY(progress);
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancel->click();
    });
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QVERIFY(!QFile::exists(path));
    // Nor the temporary file the rows went to.
    QCOMPARE(
        QDir(m_dir->path()).entryList({ QStringLiteral("history*") }, QDir::Files | QDir::Hidden),
        QStringList());
    // A cancel is no failure to tell of.
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // The window is usable again: its filters and the table answer.
    QVERIFY(m_window->findChild<QPushButton *>(QStringLiteral("cmdSaveCsv"))->isEnabled());
    QCOMPARE(m_window->findChild<QTableView *>(QStringLiteral("tblHistory"))->model()->rowCount(),
             HistoryTableModel::kPageRows);
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
