/*
 * Turns the text that names a history into a HistoryLocation, and a location back into text.
 * Control starts in choose(), which picks one source and passes it to parse(); parse() tells an
 * address from a file path by its scheme and leaves the address to parseServer(). Nothing here
 * opens a file or connects: a wrong text is refused with a translated message. text() writes an
 * address in the form that parseServer() reads.
 */
#include "history/HistoryLocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HistoryLocation", text);
}

const QStringList kSchemes = { QStringLiteral("postgresql://"), QStringLiteral("postgres://") };
// libpq's own words for sslmode; anything else it would refuse at connection time, later and
// less clearly.
const QStringList kSslModes = { QStringLiteral("disable"),   QStringLiteral("allow"),
                                QStringLiteral("prefer"),    QStringLiteral("require"),
                                QStringLiteral("verify-ca"), QStringLiteral("verify-full") };

// Called only on parts already cut at their delimiters. Decoding earlier would turn the %2F of a
// socket folder into a slash that ends the host.
QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// Fills `out` piece by piece, so after a failure it may be half written; parse() passes a scratch
// location for that reason.
bool parseServer(const QString &text, qsizetype schemeLength, HistoryLocation &out, QString &error)
{
    const QString example = QStringLiteral("postgresql://user@host:5432/dbname");
    QString rest = text.mid(schemeLength);
    // A password is looked for before anything else, so that no message below repeats it.
    const qsizetype authorityEnd = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    // Takes everything before the last @ of the authority, and is empty without an @, so the colon
    // in "localhost:5432" is not taken for a password's.
    const QString userInfo = rest.left(authorityEnd).section(QLatin1Char('@'), 0, -2);
    const qsizetype queryStart = rest.indexOf(QLatin1Char('?'));
    const bool passwordInQuery = queryStart >= 0
        && rest.mid(queryStart + 1)
                .section(QLatin1Char('#'), 0, 0)
                .split(QLatin1Char('&'))
                .indexOf(QRegularExpression(QStringLiteral("^password(=.*)?$")))
            >= 0;
    // Only a raw colon counts: a user name that holds one has to be written with %3A, as text()
    // does.
    if (userInfo.contains(QLatin1Char(':')) || passwordInQuery) {
        error = tr("The history's address holds a password; leave it out and put the password "
                   "in ~/.pgpass or PGPASSWORD, where the command line does not show it.");
        return false;
    }
    if (rest.contains(QLatin1Char('#'))) {
        error = tr("%1 has a fragment (#); write it as %2.").arg(text, example);
        return false;
    }
    QString query;
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    // The first raw slash ends the authority. In "%2Frun%2Fpostgresql/dbname" that is the one
    // before dbname, since the host's own slashes are still encoded.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    QString hostPort = authority;
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        hostPort = authority.mid(at + 1);
        out.user = decoded(authority.left(at));
    }

    QString portText;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0) {
            error = tr("%1 has an IPv6 address without its closing ].").arg(text);
            return false;
        }
        // For "[::1]:5433" the bracket closes at 4, so mid(1, 3) gives "::1" and ":5433" is left
        // for the port.
        out.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':'))) {
            error = tr("%1 has text after the IPv6 address.").arg(text);
            return false;
        }
        portText = after.mid(1);
        if (after.isEmpty())
            portText.clear();
    } else {
        // The first colon splits host from port, so an IPv6 address needs its brackets: a bare
        // "::1" gives an empty host and the port ":1", which is refused below.
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        out.host = decoded(colon < 0 ? hostPort : hostPort.left(colon));
        if (colon >= 0)
            portText = hostPort.mid(colon + 1);
        else
            portText.clear();
        if (colon >= 0 && portText.isEmpty()) {
            error = tr("%1 has a colon but no port after it.").arg(text);
            return false;
        }
    }
    // Tested after decoding, so a comma written as %2C is refused too; libpq would read it as a
    // list of hosts.
    if (out.host.contains(QLatin1Char(','))) {
        error = tr("%1 names more than one host; Quorvel takes one.").arg(text);
        return false;
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        // toInt() accepts a leading plus sign, hence the separate test for it. Without a port in
        // the address, this block is skipped and the struct's 5432 stays.
        if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+'))) {
            error = tr("%1 has no port number from 1 to 65535 after the colon.").arg(text);
            return false;
        }
        out.port = port;
    }

    out.database = decoded(path);
    // The slash is looked for in the undecoded path: "a/b" is refused, while "a%2Fb" names the
    // database "a/b".
    if (out.database.isEmpty() || path.contains(QLatin1Char('/'))) {
        error = tr("%1 names no database; write it as %2.").arg(text, example);
        return false;
    }

    if (!query.isEmpty()) {
        for (const QString &pair : query.split(QLatin1Char('&'))) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            const QString name = decoded(equals < 0 ? pair : pair.left(equals));
            const QString value = decoded(equals < 0 ? QString() : pair.mid(equals + 1));
            if (name != QLatin1String("sslmode")) {
                error = tr("The history's address has the parameter \"%1\", which Quorvel does not "
                           "take; the one it takes is sslmode.")
                            .arg(name);
                return false;
            }
            // A bare "sslmode" has an empty value and is refused here, so an empty sslMode means
            // that the address gave none. When the parameter is repeated, the last one wins.
            if (!kSslModes.contains(value)) {
                error = tr("sslmode must be one of %1, not \"%2\".")
                            .arg(kSslModes.join(QLatin1String(", ")), value);
                return false;
            }
            out.sslMode = value;
        }
    }
    return true;
}

} // namespace

HistoryLocation HistoryLocation::sqliteFile(const QString &filePath)
{
    HistoryLocation location;
    location.filePath = filePath;
    return location;
}

QString HistoryLocation::text() const
{
    if (kind == Kind::SqliteFile)
        return filePath;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
    if (host.contains(QLatin1Char(':')))
        text += QLatin1Char('[') + host + QLatin1Char(']');
    else
        text += QString::fromUtf8(QUrl::toPercentEncoding(host));
    if (!host.isEmpty() || port != 5432)
        text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(database));
    if (!sslMode.isEmpty())
        text += QStringLiteral("?sslmode=") + sslMode;
    return text;
}

// Works on a local location and assigns `out` only on success, so a refused text leaves the
// caller's value as it was.
bool HistoryLocation::parse(const QString &text, HistoryLocation &out, QString &error)
{
    error.clear();
    HistoryLocation location;
    if (text.isEmpty()) {
        error = tr("The history's place is empty; give a file or a postgresql:// address.");
        return false;
    }
    for (const QString &scheme : kSchemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            location.kind = Kind::PostgreSql;
            if (!parseServer(text, scheme.size(), location, error))
                return false;
            out = location;
            return true;
        }
    }
    // Must come after the loop over the known schemes. The message quotes only the scheme, as the
    // rest of the address may hold a password.
    if (const qsizetype mark = text.indexOf(QLatin1String("://")); mark > 0) {
        error = tr("The history must be a file or a postgresql:// address, not %1.")
                    .arg(text.left(mark + 3));
        return false;
    }
    location.filePath = QFileInfo(text).absoluteFilePath();
    out = location;
    return true;
}

bool HistoryLocation::choose(const QString &given, const QString &defaultFile, HistoryLocation &out,
                             QString &error)
{
    error.clear();
    // Null means that the option was not given; an empty but non-null text goes to parse() and is
    // refused. An empty environment variable, in contrast, counts as unset. A source that fails to
    // parse ends the search instead of falling through to the next.
    if (!given.isNull()) {
        if (!parse(given, out, error)) {
            error = QStringLiteral("--history: ") + error;
            return false;
        }
        return true;
    }
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty()) {
        if (!parse(fromEnvironment, out, error)) {
            error = QLatin1String(kEnvironmentVariable) + QStringLiteral(": ") + error;
            return false;
        }
        return true;
    }
    out = sqliteFile(defaultFile);
    return true;
}
