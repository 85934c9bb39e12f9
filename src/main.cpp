#include "profiles/ProfileFile.h"
#include "shell/ApplicationSetup.h"
#include "shell/MakerSettings.h"
#include "shell/frmMain.h"
#include "system/ProcessSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    setUpApplication();

    const QString programFolder = QApplication::applicationDirPath();
    auto loaded = EngineCatalogue::loadFromFolder(programFolder);

    ShellEnvironment environment;
    environment.catalogue = std::move(loaded.catalogue);
    environment.catalogueError = loaded.error;
    environment.indexNowEndpoints = std::move(loaded.indexNow);
    // Beside the program when it runs from its build or an unpacked folder; installed, the data
    // lie in share/quorvel beside bin, wherever the prefix put them.
    const QString installedData =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/quorvel"));
    environment.dataFolders = { programFolder, installedData, QStringLiteral(QUORVEL_DATA_DIR) };
    // An installed program keeps profiles in the user's data folder, also for root, who could
    // write beside it in bin.
    const bool installed = QFileInfo::exists(installedData + QStringLiteral("/categ.txt"));
    environment.profileFile = profileFilePath(installed ? QString() : programFolder);
    environment.productPage = QStringLiteral(QUORVEL_PRODUCT_PAGE);
    environment.maker = MakerInfo::builtIn();

    frmMain window(std::move(environment));
    window.show();
    return app.exec();
}
