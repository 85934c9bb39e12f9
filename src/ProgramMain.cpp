#include "cli/CommandLine.h"
#include "history/HistoryChoice.h"
#include "net/HiddenBrowser.h"
#include "net/PageLoadProcess.h"
#include "shell/ApplicationSetup.h"
#include "shell/MakerSettings.h"
#include "shell/StartupWarmUp.h"
#include "shell/frmMain.h"
#include "startup/ProgramPlaces.h"
#include "system/ProcessSetup.h"

#include <QApplication>

// The whole program but its launcher (main.cpp), in the module libquorvel-program.so.
extern "C" __attribute__((visibility("default"))) int quorvel_program_main(int argc, char *argv[])
{
    prepareProcess();
    // The window's own start of the program, to load the maker's page unseen.
    if (PageLoadProcess::isWanted(argc, argv)) {
        QCoreApplication app(argc, argv);
        return PageLoadProcess::load(QString::fromLocal8Bit(argv[2]), HiddenBrowser::kLongestLoad);
    }
    // A command runs without a window, so it needs no display.
    if (CommandLine::isWanted(argc, argv))
        return CommandLine::run(argc, argv);

    StartupWarmUp warmUp;
    QApplication app(argc, argv);
    warmUp.finish();
    setUpApplication();

    const QString programFolder = QApplication::applicationDirPath();
    auto loaded = EngineCatalogue::loadForUser(programFolder, EngineCatalogue::userConfigFolder());

    ShellEnvironment environment;
    environment.catalogue = std::move(loaded.catalogue);
    environment.catalogueError = loaded.error;
    environment.indexNowEndpoints = std::move(loaded.indexNow);
    environment.googleApi = loaded.googleApi;
    auto places = ProgramPlaces::find(programFolder);
    environment.dataFolders = std::move(places.dataFolders);
    environment.profileFile = std::move(places.profileFile);
    environment.settingsFile = HistoryChoice::defaultSettingsFile();
    environment.productPage = QStringLiteral(QUORVEL_PRODUCT_PAGE);
    environment.pageLoadProgram = QCoreApplication::applicationFilePath();
    environment.maker = MakerInfo::builtIn();

    frmMain window(std::move(environment));
    window.show();
    return app.exec();
}
