#pragma once

#include "shell/DesktopShell.h"
#include "shell/MessageBox.h"
#include "shell/frmMain.h"
#include "submission/SubmissionRun.h"
#include "support/LocalHttpServer.h"
#include "support/StepClock.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <memory>

// A main window as the program starts it, but with every engine pointed at a local server, a
// clock the test moves, its own folders, and message boxes and the desktop shell answered
// without a modal loop.
struct WindowFixture
{
    QTemporaryDir folder;
    LocalHttpServer server;
    StepClock clock { 1000, 0 };
    std::unique_ptr<frmMain> window;

    WindowFixture()
    {
        MessageBox::setAnswering(true);
        DesktopShell::setRecording(true);
        if (!server.listen())
            qFatal("no local server");
    }

    ~WindowFixture()
    {
        window.reset();
        MessageBox::setAnswering(false);
        DesktopShell::setRecording(false);
    }

    ShellEnvironment environment()
    {
        QJsonObject engines;
        for (const EngineEntry &entry : EngineCatalogue::builtIn().entries())
            engines.insert(entry.engineId,
                           QJsonObject { { QStringLiteral("host"), server.host() } });
        auto loaded = EngineCatalogue::withOverrides(
            QJsonDocument(QJsonObject { { QStringLiteral("engines"), engines } }).toJson(),
            QStringLiteral("test"));
        ShellEnvironment environment;
        environment.catalogue = loaded.catalogue;
        environment.clock = &clock;
        environment.dataFolders = { folder.path() };
        environment.profileFile = folder.filePath(QStringLiteral("profiles.txt"));
        environment.maker = { QStringLiteral("Test Company"),
                              QStringLiteral("help@quorvel.example"),
                              QStringLiteral("https://www.quorvel.example/"),
                              QStringLiteral("Test credits") };
        return environment;
    }

    frmMain &open() { return open(environment()); }

    frmMain &open(ShellEnvironment environment)
    {
        window = std::make_unique<frmMain>(std::move(environment));
        return *window;
    }

    template<typename T> T *child(const QString &name) const
    {
        T *found = window->findChild<T *>(name);
        if (!found)
            qWarning("no %s", qPrintable(name));
        return found;
    }

    SubmissionRun *run() const { return window->findChild<SubmissionRun *>(); }

    // Writes a file of the test's own folder, such as a categ.txt for the window to read.
    bool writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Ends the pause of the engine in hand once its engine has answered, and waits until the
    // report has its block.
    bool endPause(bool waitForAnswer = true);
    bool runToEnd(bool waitForAnswers = true);
};

inline bool WindowFixture::endPause(bool waitForAnswer)
{
    if (!run()->navigationInHand())
        return false;
    if (waitForAnswer && !QTest::qWaitFor([this] {
            return run()->navigationInHand() && !run()->navigationInHand()->isPending();
        }))
        return false;
    QSignalSpy reported(run(), &SubmissionRun::engineReported);
    clock.advance(5001);
    return reported.wait(5000) || !reported.isEmpty();
}

inline bool WindowFixture::runToEnd(bool waitForAnswers)
{
    while (run()->isRunning()) {
        if (!endPause(waitForAnswers))
            return false;
    }
    return true;
}

// The texts of a list's entries, in order.
inline QStringList listEntries(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

// Runs `drive` on the next modal dialog of type Dialog as soon as it is open, from inside its
// own event loop, so a test can answer a dialog that the code under test opens with exec().
// Returns a flag that tells whether the dialog came.
template<typename Dialog> std::shared_ptr<bool> driveNextDialog(std::function<void(Dialog &)> drive)
{
    auto came = std::make_shared<bool>(false);
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, came, drive] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *came = true;
        drive(*dialog);
    });
    poll->start();
    return came;
}
