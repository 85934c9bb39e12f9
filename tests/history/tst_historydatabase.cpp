#include "google/GooglePage.h"
#include "history/HistoryChoice.h"
#include "history/SubmissionHistory.h"
#include "history/frmHistoryDatabase.h"
#include "indexnow/IndexNowPage.h"
#include "support/TestPostgres.h"
#include "support/WindowFixture.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kServer = QStringLiteral("postgresql://ci@db.example:5432/quorvel");

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the modal dialog that `trigger` opens with `answer`, once it shows.
void whenDialogShows(const std::function<void(frmHistoryDatabase &)> &answer)
{
    QTimer::singleShot(0, qApp, [answer] {
        auto *dialog = qobject_cast<frmHistoryDatabase *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        answer(*dialog);
    });
}

void chooseServer(frmHistoryDatabase &dialog, const QString &text)
{
    auto *server = dialog.findChild<QRadioButton *>(QStringLiteral("optServer"));
    // On its round box: a radio button takes clicks on its box and its words only.
    QTest::mouseClick(server, Qt::LeftButton, {}, QPoint(6, server->height() / 2));
    QVERIFY(server->isChecked());
    auto *box = dialog.findChild<QLineEdit *>(QStringLiteral("txtServer"));
    box->clear();
    QTest::keyClicks(box, text);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
}

} // namespace

class tst_HistoryDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qunsetenv(HistoryLocation::kEnvironmentVariable);
        QVERIFY(m_dir.isValid());
        m_settings = m_dir.filePath(QStringLiteral("config/quorvel/quorvel.conf"));
        QFile::remove(m_settings);
    }

    // What is typed is checked before it is kept; a wrong address keeps the dialog open with
    // the reason, and leaves the kept choice as it was.
    void dialogKeepsOnlyAUsableServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem"); // empty: kept
        QTest::newRow("server") << kServer << QString();
        QTest::newRow("spaces around it")
            << QStringLiteral("  ") + kServer + QStringLiteral(" ") << QString();
        QTest::newRow("password") << QStringLiteral("postgresql://ci:s3cret@db.example/quorvel")
                                  << QStringLiteral("~/.pgpass or PGPASSWORD");
        QTest::newRow("password as a parameter")
            << QStringLiteral("postgresql://ci@db.example/quorvel?password=s3cret")
            << QStringLiteral("~/.pgpass or PGPASSWORD");
        QTest::newRow("no database") << QStringLiteral("postgresql://ci@db.example:5432")
                                     << QStringLiteral("names no database");
        QTest::newRow("a file") << m_dir.filePath(QStringLiteral("other.sqlite"))
                                << QStringLiteral("postgresql://user@host:5432/dbname");
        QTest::newRow("nothing") << QString() << QStringLiteral("Type the server's address");
    }
    void dialogKeepsOnlyAUsableServer()
    {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        HistoryChoice choice(m_settings);
        frmHistoryDatabase dialog(choice, QStringLiteral("/home/me/quorvel.sqlite"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("optThisComputer"))->isChecked());
        QVERIFY(!dialog.findChild<QLineEdit *>(QStringLiteral("txtServer"))->isEnabled());
        chooseServer(dialog, typed);

        auto *shown = dialog.findChild<QLabel *>(QStringLiteral("lblHistoryDatabaseProblem"));
        if (problem.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(HistoryChoice(m_settings).server(), kServer);
        } else {
            QVERIFY(dialog.isVisible());
            QVERIFY(shown->isVisible());
            QVERIFY2(shown->text().contains(problem), qPrintable(shown->text()));
            QCOMPARE(HistoryChoice(m_settings).server(), QString());
        }
        // No password reaches the settings file, nor the message.
        QVERIFY(!bytesOf(m_settings).contains("s3cret"));
        QVERIFY(!shown->text().contains(QLatin1String("s3cret")));
    }

    void thisComputerForgetsTheServer()
    {
        HistoryChoice choice(m_settings);
        QString error;
        QVERIFY2(choice.setServer(kServer, &error), qPrintable(error));
        frmHistoryDatabase dialog(choice, QStringLiteral("/home/me/quorvel.sqlite"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("optServer"))->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("txtServer"))->text(), kServer);
        auto *thisComputer = dialog.findChild<QRadioButton *>(QStringLiteral("optThisComputer"));
        QTest::mouseClick(thisComputer, Qt::LeftButton, {}, QPoint(6, thisComputer->height() / 2));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const HistoryChoice kept(m_settings);
        QCOMPARE(kept.server(), QString());
        QCOMPARE(kept.effective(QStringLiteral("/home/me/quorvel.sqlite")),
                 HistoryLocation::sqliteFile(QStringLiteral("/home/me/quorvel.sqlite")));
    }

    // A settings file edited by hand to hold a password is not used, nor is its password shown.
    void damagedSettingsAreNotUsed()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_settings).path()));
        QFile file(m_settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[history]\nserver=postgresql://ci:s3cret@db.example/quorvel\n");
        file.close();
        const HistoryChoice choice(m_settings);
        QCOMPARE(choice.server(), QString());
        QVERIFY(choice.problem().contains(QLatin1String("cannot be used")));
        QVERIFY(!choice.problem().contains(QLatin1String("s3cret")));
        QString problem;
        QCOMPARE(choice.effective(QStringLiteral("/f.sqlite"), &problem).kind,
                 HistoryLocation::Kind::SqliteFile);
        QCOMPARE(problem, choice.problem());
    }

    // File > "History database..." changes the history of the IndexNow and Google pages and of
    // the History window at once, and the next start keeps it; QUORVEL_HISTORY wins while set.
    void windowUsesTheChosenHistory()
    {
        WindowFixture fixture;
        ShellEnvironment environment = fixture.environment();
        environment.settingsFile = m_settings;
        const QString file = fixture.folder.filePath(QStringLiteral("quorvel.sqlite"));
        frmMain &window = fixture.open(environment);
        // The pages are built when first shown; the accessors build them.
        auto *indexNow = window.indexNowPage();
        auto *google = window.googlePage();
        QCOMPARE(indexNow->historyLocation(), HistoryLocation::sqliteFile(file));

        // A port where nothing listens: the History window says it cannot reach the server.
        const QString server = QStringLiteral("postgresql://ci@127.0.0.1:1/quorvel");
        HistoryLocation expected;
        QString error;
        QVERIFY(HistoryLocation::parse(server, expected, error));
        whenDialogShows([&](frmHistoryDatabase &dialog) { chooseServer(dialog, server); });
        window.findChild<QAction *>(QStringLiteral("mnuHistoryDatabase"))->trigger();
        QCOMPARE(indexNow->historyLocation(), expected);
        QCOMPARE(google->historyLocation(), expected);
        window.findChild<QAction *>(QStringLiteral("mnuHistory"))->trigger();
        auto *problem = window.findChild<QLabel *>(QStringLiteral("lblHistoryProblem"));
        QVERIFY(problem);
        QTRY_VERIFY(problem->isVisible());
        QVERIFY2(problem->text().contains(QLatin1String("127.0.0.1")), qPrintable(problem->text()));

        fixture.window.reset();
        frmMain &again = fixture.open(environment);
        QCOMPARE(again.indexNowPage()->historyLocation(), expected);

        fixture.window.reset();
        const QString other = m_dir.filePath(QStringLiteral("ci.sqlite"));
        qputenv(HistoryLocation::kEnvironmentVariable, other.toUtf8());
        frmMain &fromEnvironment = fixture.open(environment);
        QCOMPARE(fromEnvironment.googlePage()->historyLocation(),
                 HistoryLocation::sqliteFile(other));
        qunsetenv(HistoryLocation::kEnvironmentVariable);
    }

    // The History window of a shared history shows at once and takes input while the server is
    // asked; once it has answered, the rows show under what was typed meanwhile.
    void historyWindowDoesNotWaitForTheServer()
    {
        TestPostgres server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        {
            SubmissionHistory history(server.location());
            QVERIFY2(history.isOpen(), qPrintable(history.error()));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"),
                                        QStringLiteral("www.example.org"),
                                        { { QStringLiteral("https://www.example.org/a"), {} } },
                                        200, now));
            QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"),
                                        QStringLiteral("other.example"),
                                        { { QStringLiteral("https://other.example/b"), {} } },
                                        200, now));
            QVERIFY(history.setKeyForHost(QStringLiteral("www.example.org"), "abcdefgh", now));
            QVERIFY(history.setKeyForHost(QStringLiteral("other.example"), "abcdefgh", now));
        }
        qputenv(HistoryLocation::kEnvironmentVariable, server.url().toUtf8());
        WindowFixture fixture;
        ShellEnvironment environment = fixture.environment();
        environment.settingsFile = m_settings;
        frmMain &window = fixture.open(environment);
        window.findChild<QAction *>(QStringLiteral("mnuHistory"))->trigger();
        qunsetenv(HistoryLocation::kEnvironmentVariable);
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("frmHistory"));
        QVERIFY(dialog);
        auto *problem = dialog->findChild<QLabel *>(QStringLiteral("lblHistoryProblem"));
        QVERIFY2(problem->text().contains(QLatin1String("Waiting for the history server")),
                 qPrintable(problem->text()));
        auto *site = dialog->findChild<QComboBox *>(QStringLiteral("cboSite"));
        site->setEditText(QStringLiteral("other.example"));

        QTRY_VERIFY(problem->isHidden());
        QCOMPARE(site->currentText(), QStringLiteral("other.example"));
        const QAbstractItemModel *rows =
            dialog->findChild<QTableView *>(QStringLiteral("tblHistory"))->model();
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->index(0, 2).data().toString(), QStringLiteral("https://other.example/b"));
        QCOMPARE(site->count(), 3); // every site, and the two with a kept key
    }

private:
    QTemporaryDir m_dir;
    QString m_settings;
};

QTEST_MAIN(tst_HistoryDatabase)
#include "tst_historydatabase.moc"
