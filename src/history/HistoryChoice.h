#pragma once

#include "history/HistoryLocation.h"

#include <QString>

// Which history the window uses, as chosen under File > "History database...": this computer's
// quorvel.sqlite, or a PostgreSQL server that several machines share. The choice is kept in
// Quorvel's settings file as the server's address, which never holds a password (libpq takes it
// from PGPASSWORD or ~/.pgpass); QUORVEL_HISTORY, while it is set, wins over it, as it does for
// the commands.
class HistoryChoice
{
public:
    // The settings file is read up to this size: it holds one address, and a file that is
    // something else is not read whole.
    static constexpr qint64 kMaxSettingsBytes = 64 * 1024;

    // $XDG_CONFIG_HOME/quorvel/quorvel.conf (by default ~/.config/quorvel/quorvel.conf).
    static QString defaultSettingsFile();

    // `settingsFile` empty: nothing is kept, and the choice is this computer.
    explicit HistoryChoice(const QString &settingsFile);

    // The server's address as chosen; empty: this computer. A kept address that cannot be used
    // (the file edited by hand, damaged) is empty too, and problem() says why.
    QString server() const;
    // Why the kept choice could not be read; empty when it could.
    const QString &problem() const { return m_problem; }

    // Keeps `serverText` as the choice (empty: this computer), after checking it with
    // HistoryLocation::parse; false with the reason in words for the user, and the choice
    // unchanged.
    bool setServer(const QString &serverText, QString *error);

    // The value of QUORVEL_HISTORY; empty when it is not set.
    static QString environment();

    // The history the window uses: QUORVEL_HISTORY when it is set, else the server chosen, else
    // `defaultFile`. A setting that cannot be used leaves the default, with *problem set.
    HistoryLocation effective(const QString &defaultFile, QString *problem = nullptr) const;

private:
    QString m_settingsFile;
    QString m_server;
    QString m_problem;
};
