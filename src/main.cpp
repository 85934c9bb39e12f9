#include "profiles/ProfileFile.h"
#include "shell/MakerSettings.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel/icons/quorvel.svg")));

    const QString programFolder = QApplication::applicationDirPath();
    auto loaded = EngineCatalogue::loadFromFolder(programFolder);

    ShellEnvironment environment;
    environment.catalogue = std::move(loaded.catalogue);
    environment.catalogueError = loaded.error;
    environment.dataFolders = { programFolder, QStringLiteral(QUORVEL_DATA_DIR) };
    environment.profileFile = profileFilePath(programFolder);
    environment.productPage = QStringLiteral(QUORVEL_PRODUCT_PAGE);
    environment.webSite = QStringLiteral(QUORVEL_WEB_SITE);

    frmMain window(std::move(environment));
    window.show();
    return app.exec();
}
