/*
 * Reads, keeps and resolves the choice of history database. The constructor loads the kept server
 * into m_server or the reason it cannot be used into m_problem, setServer() checks a new address
 * and writes it to the settings file, and effective() weighs the environment, m_server and the
 * default file in that order. A server's address passes through HistoryLocation::parse() both on
 * loading and on saving, and what is kept is the text() of the parsed location.
 */
#include "HistoryChoice.h"

#include "system/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HistoryChoice", text);
}

const QString kServerKey = QStringLiteral("history/server");

} // namespace

QString HistoryChoice::defaultSettingsFile()
{
    // The generic location does not depend on the application's name, so programs with different
    // names get the same path.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quorvel/quorvel.conf"));
}

HistoryChoice::HistoryChoice(const QString &settingsFile)
    : m_settingsFile(settingsFile)
{
    if (m_settingsFile.isEmpty())
        return;
    const QFileInfo info(m_settingsFile);
    // A file that does not exist yet is no problem to report: nothing has been chosen, so m_server
    // and m_problem both stay empty.
    if (!info.exists())
        return;
    const QString shown = QDir::toNativeSeparators(m_settingsFile);
    // QSettings would wait for good on a FIFO and read a device without end.
    if (!info.isFile() || info.size() > kMaxSettingsBytes) {
        m_problem =
            tr("%1 is not a settings file of Quorvel; this computer's history is used.").arg(shown);
        return;
    }
    const QSettings settings(m_settingsFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        m_problem = tr("%1 cannot be read; this computer's history is used.").arg(shown);
        return;
    }
    const QString server = settings.value(kServerKey).toString();
    if (server.isEmpty())
        return;
    HistoryLocation location;
    QString error;
    // A text that parses but names something other than a PostgreSQL server is refused as well;
    // the parse then leaves no error, and the message gives its own reason.
    if (!HistoryLocation::parse(server, location, error)
        || location.kind != HistoryLocation::Kind::PostgreSql) {
        m_problem = tr("The history database kept in %1 cannot be used (%2); this computer's "
                       "history is used.")
                        .arg(shown, error.isEmpty() ? tr("it is no server's address") : error);
        return;
    }
    m_server = location.text();
}

QString HistoryChoice::server() const
{
    return m_server;
}

bool HistoryChoice::setServer(const QString &serverText, QString *error)
{
    // Blanks alone count as empty, which chooses this computer and removes the key further down.
    const QString text = serverText.trimmed();
    QString kept;
    if (!text.isEmpty()) {
        HistoryLocation location;
        if (!HistoryLocation::parse(text, location, *error))
            return false;
        if (location.kind != HistoryLocation::Kind::PostgreSql) {
            *error = tr("Type the server's address as postgresql://user@host:5432/dbname.");
            return false;
        }
        kept = location.text(); // never holds a password: parse() refuses one
    }
    if (m_settingsFile.isEmpty()) {
        *error = tr("There is no place to keep the choice.");
        return false;
    }
    const QString folderProblem = makeFolderFor(m_settingsFile);
    if (!folderProblem.isEmpty()) {
        *error = folderProblem;
        return false;
    }
    // This is looked at before QSettings opens the path, for the same reason as in the
    // constructor.
    const QFileInfo info(m_settingsFile);
    if (info.exists() && !info.isFile()) {
        *error = tr("%1 is not a file; the choice cannot be kept there.")
                     .arg(QDir::toNativeSeparators(m_settingsFile));
        return false;
    }
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    if (kept.isEmpty())
        settings.remove(kServerKey);
    else
        settings.setValue(kServerKey, kept);
    // QSettings writes the file whole through a temporary one beside it, under a lock.
    settings.sync();
    // The status is read after sync(), so it covers the writing and not just the opening.
    if (settings.status() != QSettings::NoError) {
        *error =
            tr("The choice cannot be kept in %1.").arg(QDir::toNativeSeparators(m_settingsFile));
        return false;
    }
    // The members change only once the file is written, so after a failure server() still gives
    // the choice that was in force.
    m_server = kept;
    m_problem.clear();
    return true;
}

QString HistoryChoice::environment()
{
    // A variable that is set but empty gives the same empty string as one that is not set, so
    // effective() passes over both.
    return qEnvironmentVariable(HistoryLocation::kEnvironmentVariable);
}

HistoryLocation HistoryChoice::effective(const QString &defaultFile, QString *problem) const
{
    HistoryLocation location = HistoryLocation::sqliteFile(defaultFile);
    QString error;
    // A set variable settles the matter even when it cannot be parsed: the result is then the
    // default file, and the chosen server is not tried. On success *problem is not touched, so the
    // caller should pass in an empty string.
    if (!environment().isEmpty()) {
        if (HistoryLocation::parse(environment(), location, error))
            return location;
        if (problem)
            *problem =
                QLatin1String(HistoryLocation::kEnvironmentVariable) + QStringLiteral(": ") + error;
        return HistoryLocation::sqliteFile(defaultFile);
    }
    if (!m_server.isEmpty() && HistoryLocation::parse(m_server, location, error))
        return location;
    if (problem)
        *problem = m_problem;
    return HistoryLocation::sqliteFile(defaultFile);
}
