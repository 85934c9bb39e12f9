#include "DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DataFolder", text);
}

} // namespace

QString makeFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString shown = QDir::toNativeSeparators(absolute);
    // QDir::mkpath says only that it failed; the system's reason is what the user can act on
    // (a read-only disk, a file where a folder should be, a folder of another user).
    std::error_code error;
    const std::filesystem::path path(QFile::encodeName(absolute).toStdString());
    std::filesystem::create_directories(path, error);
    if (error)
        return tr("The folder %1 cannot be made: %2.")
            .arg(shown, QString::fromLocal8Bit(error.message()));
    return {};
}

QString makeFolderFor(const QString &filePath)
{
    return makeFolder(QFileInfo(filePath).absolutePath());
}
