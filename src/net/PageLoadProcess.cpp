#include "PageLoadProcess.h"

#include "HiddenBrowser.h"

#include <QEventLoop>
#include <QProcess>

#include <cstring>

namespace PageLoadProcess {

bool isWanted(int argc, char *argv[])
{
    return argc == 3 && std::strcmp(argv[1], kSwitch) == 0;
}

bool start(const QString &program, const QString &address)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({ QString::fromLatin1(kSwitch), address });
    // A load that fails is not reported: nothing of it may reach the terminal the window was
    // started from, nor wait for input there.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

int load(const QString &address, std::chrono::milliseconds limit)
{
    HiddenBrowser browser;
    Navigation *navigation = browser.navigate(address, limit);
    QEventLoop loop;
    QObject::connect(navigation, &Navigation::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return navigation->outcome().kind == NavigationOutcome::Kind::Answered ? 0 : 1;
}

} // namespace PageLoadProcess
