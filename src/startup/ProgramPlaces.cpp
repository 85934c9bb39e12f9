#include "ProgramPlaces.h"

#include "profiles/ProfileFile.h"

#include <QDir>
#include <QFileInfo>

ProgramPlaces ProgramPlaces::find(const QString &programFolder)
{
    ProgramPlaces places;
    // Beside the program when it runs from its build or an unpacked folder; installed, the data
    // lie in share/quorvel beside bin, wherever the prefix put them.
    const QString installedData =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/quorvel"));
    places.dataFolders = { programFolder, installedData, QStringLiteral(QUORVEL_DATA_DIR) };
    // An installed program keeps profiles in the user's data folder, also for root, who could
    // write beside it in bin.
    const bool installed = QFileInfo::exists(installedData + QStringLiteral("/categ.txt"));
    places.profileFile = profileFilePath(installed ? QString() : programFolder);
    return places;
}
