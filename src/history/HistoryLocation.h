#pragma once

#include <QString>

// Where the history lives: an SQLite file (the default, quorvel.sqlite beside profiles.txt) or
// a PostgreSQL database that several machines share. The password of a server is never part of
// it: libpq takes it from PGPASSWORD or ~/.pgpass, so it is neither on a command line, where
// any user of the machine may read it, nor in a file of Quorvel's.
struct HistoryLocation
{
    enum class Kind { SqliteFile, PostgreSql };

    // The environment variable that names the history when --history is not given.
    static constexpr const char *kEnvironmentVariable = "QUORVEL_HISTORY";

    Kind kind = Kind::SqliteFile;
    QString filePath; // SqliteFile
    // PostgreSql. An empty host lets libpq choose (PGHOST, else its own Unix socket); a host
    // that starts with "/" is the folder of the server's Unix socket.
    QString host;
    int port = 5432;
    QString user;
    QString database;
    QString sslMode; // libpq's sslmode; empty: libpq's default

    // As written by the user; never carries a password (parse() refuses one).
    QString text() const;

    // "postgresql://user@host:port/dbname" (also "postgres://"; a Unix socket folder as the host
    // is percent-encoded: "postgresql://user@%2Frun%2Fpostgresql/dbname"; the one query
    // parameter taken is sslmode), or a file path, made absolute. A URL with a password is
    // refused, as are other query parameters and other schemes; false with `error` set in words
    // for the user.
    static bool parse(const QString &text, HistoryLocation &out, QString &error);

    // The history given with --history (when `given` is not null), else in QUORVEL_HISTORY,
    // else the file `defaultFile`. False with `error` set when the text given cannot be used.
    static bool choose(const QString &given, const QString &defaultFile, HistoryLocation &out,
                       QString &error);

    static HistoryLocation sqliteFile(const QString &filePath);

    bool operator==(const HistoryLocation &other) const = default;
};
