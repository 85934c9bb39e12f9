/*
 * Places the launcher first and then its two modules in one folder, and gives up at the first that
 * fails, leaving what is already there.
 */
#include "ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#ifndef QUORVEL_BINARY
#error "QUORVEL_BINARY must be defined by the build"
#endif
#ifndef QUORVEL_MODULE_DIR
#error "QUORVEL_MODULE_DIR must be defined by the build"
#endif

namespace {

// Fails when `target` exists, since neither link() nor QFile::copy() overwrites. After a link both
// names are one file, so writing to the target in place would change the built file too.
bool place(const QString &source, const QString &target)
{
    // A hard link costs nothing; across file systems a copy has to do.
    return ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0
        || QFile::copy(source, target);
}

} // namespace

QString copyProgramInto(const QString &folder)
{
    const QDir target(folder);
    const QString program = target.filePath(QStringLiteral("quorvel"));
    if (!place(QStringLiteral(QUORVEL_BINARY), program))
        return {};
    const QDir modules(QStringLiteral(QUORVEL_MODULE_DIR));
    for (const char *name : { "libquorvel-program.so", "libquorvel-curl.so" }) {
        const QString module = QString::fromLatin1(name);
        if (!place(modules.filePath(module), target.filePath(module)))
            return {};
    }
    return program;
}
