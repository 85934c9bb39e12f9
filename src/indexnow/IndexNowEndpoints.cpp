/*
 * Holds the list of endpoints: it reads the built-in ones from a JSON resource once and can lay a
 * settings object's entries over a copy of them. Each address in that object must pass the
 * endpoint check, which matches the whole text first and then looks at the host and the port. One
 * bad entry gives up all the overrides, and the caller gets the built-in list with a one-line
 * message. A separate helper reduces an address to a text that can be compared with another's.
 */
#include "IndexNowEndpoints.h"

#include "net/IpAddress.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("IndexNowEndpoints", text);
}

// The built-in data is ours, so a fault in it is a programming error, not a user's problem.
QList<IndexNowEndpoint> parseBuiltIn()
{
    QFile file(QStringLiteral(":/quorvel/engines.json"));
    // The open stands outside the assertion because a release build does not evaluate what
    // Q_ASSERT is given.
    const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened);
    Q_UNUSED(opened);
    // A parse fault or a missing member gives an empty array here, not an error; the assertion
    // after the loop is what notices it.
    const QJsonArray array =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("indexnow")).toArray();
    QList<IndexNowEndpoint> entries;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        IndexNowEndpoint entry;
        entry.id = object.value(QLatin1String("id")).toString();
        entry.label = object.value(QLatin1String("label")).toString();
        entry.endpoint = QUrl(object.value(QLatin1String("endpoint")).toString(), QUrl::StrictMode);
        Q_ASSERT(IndexNowEndpoints::isValidEndpoint(entry.endpoint.toString()));
        entries.append(entry);
    }
    Q_ASSERT(!entries.isEmpty()
             && entries.first().id == QLatin1String(IndexNowEndpoints::kDefaultId));
    return entries;
}

// The form is chosen once: a bracket means IPv6, digits and dots alone mean IPv4, the rest must be
// a name. "127.1" is therefore refused as a number and not tried as a name, whose pattern it would
// match.
bool isValidHostText(const QString &host)
{
    if (host.startsWith(QLatin1Char('['))) {
        // A literal IPv6 address and nothing else inside the brackets.
        if (host.size() < 2 || !host.endsWith(QLatin1Char(']')))
            return false;
        const auto address = IpAddress::parse(QStringView(host).sliced(1, host.size() - 2));
        return address && address->family() == IpAddress::Family::V6;
    }
    static const QRegularExpression kDigitsAndDots(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([0-9.]+)")));
    if (kDigitsAndDots.match(host).hasMatch()) {
        // Numbers only: a dotted IPv4 address of four parts, never a short form like "127.1"
        // that some readers take for another address.
        const auto address = IpAddress::parse(host);
        return host.count(QLatin1Char('.')) == 3 && address
            && address->family() == IpAddress::Family::V4;
    }
    // A label is one character, or two ends with up to 61 between them, so 63 at most with no
    // hyphen at either end. Each dot needs a label after it, which refuses "example.org.".
    static const QRegularExpression kHostName(QRegularExpression::anchoredPattern(QStringLiteral(
        R"([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)")));
    return host.size() <= 253 && kHostName.match(host).hasMatch();
}

} // namespace

const IndexNowEndpoints &IndexNowEndpoints::builtIn()
{
    // Built on the first call and kept until the program ends, so the reference stays good.
    static const IndexNowEndpoints endpoints = [] {
        IndexNowEndpoints built;
        built.m_entries = parseBuiltIn();
        return built;
    }();
    return endpoints;
}

bool IndexNowEndpoints::isValidEndpoint(const QString &address)
{
    // The whole text must match: scheme, authority (host and optional port) and a path of the
    // characters RFC 3986 allows there. "?", "#" and "@" before the path cannot match, so no
    // query, fragment or user name can slip in.
    static const QRegularExpression kEndpoint(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(https?://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:([0-9]{1,5}))?(/([A-Za-z0-9._~!$&'()*+,;=:@/-]|%[0-9A-Fa-f]{2})+))")));
    const QRegularExpressionMatch match = kEndpoint.match(address);
    if (!match.hasMatch() || !isValidHostText(match.captured(1)))
        return false;
    const QString port = match.captured(3);
    // The pattern lets through up to five digits, so 0 and 99999 get this far and are refused
    // here.
    if (!port.isEmpty()) {
        const int number = port.toInt();
        if (number < 1 || number > 65535)
            return false;
    }
    return QUrl(address, QUrl::StrictMode).isValid();
}

// The pointer leads into this object's own list: it is good only while the object lives and the
// list is unchanged. Null when no id matches exactly.
const IndexNowEndpoint *IndexNowEndpoints::byId(const QString &id) const
{
    for (const IndexNowEndpoint &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

IndexNowEndpoints::Loaded IndexNowEndpoints::withOverrides(const QJsonValue &member,
                                                           const QString &source)
{
    return withOverrides(member, source, builtIn());
}

QString IndexNowEndpoints::engineKey(const QUrl &endpoint)
{
    const QString scheme = endpoint.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    QString path = endpoint.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The path goes in last: a later arg() would take an escape such as "%2F" in it for a place
    // marker.
    return QStringLiteral("%1://%2:%3%4")
        .arg(scheme, endpoint.host(QUrl::FullyEncoded).toLower())
        .arg(endpoint.port(defaultPort))
        .arg(path);
}

IndexNowEndpoints::Loaded IndexNowEndpoints::withOverrides(const QJsonValue &member,
                                                           const QString &source,
                                                           const IndexNowEndpoints &base)
{
    // The message quotes the file's own words, which may hold line breaks or control
    // characters: it is made one plain line, so a file cannot add lines to a report.
    const auto failed = [&source](const QString &what) {
        // One arg() call fills both places, so a "%2" inside `source` stays as it is.
        return Loaded { builtIn(), tr("%1: %2").arg(source, plainLine(what, 1000)) };
    };
    // Undefined means the member is absent. A JSON null is not undefined and fails the next check.
    if (member.isUndefined())
        return Loaded { base, {} };
    if (!member.isObject())
        return failed(tr("\"indexnow\" must be an object of endpoints."));

    // All changes go to this copy, so `base` stays as it was whatever happens below.
    IndexNowEndpoints endpoints = base;
    const QJsonObject object = member.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString id = it.key();
        if (id.trimmed().isEmpty())
            return failed(tr("an IndexNow endpoint has an empty id."));
        if (!it.value().isObject())
            return failed(tr("IndexNow endpoint \"%1\" must be an object.").arg(id));

        // A known id is edited in place, and settings the object does not name keep their value.
        // The pointer leads into the list, so nothing may be appended while it is in use; a new
        // entry is put together in `addition` and appended after its settings are read.
        IndexNowEndpoint *entry = nullptr;
        for (IndexNowEndpoint &existing : endpoints.m_entries) {
            if (existing.id == id)
                entry = &existing;
        }
        const bool added = entry == nullptr;
        IndexNowEndpoint addition { id, {}, {} };
        if (added)
            entry = &addition;

        const QJsonObject settings = it.value().toObject();
        for (auto setting = settings.begin(); setting != settings.end(); ++setting) {
            const QString key = setting.key();
            if (!setting.value().isString()) {
                return failed(
                    tr("\"%1\" of IndexNow endpoint \"%2\" must be a text.").arg(key, id));
            }
            const QString value = setting.value().toString();
            if (key == QLatin1String("label")) {
                if (value.trimmed().isEmpty())
                    return failed(tr("IndexNow endpoint \"%1\" has an empty label.").arg(id));
                entry->label = value;
            } else if (key == QLatin1String("endpoint")) {
                if (!isValidEndpoint(value)) {
                    return failed(tr("endpoint \"%1\" of IndexNow endpoint \"%2\" is not a "
                                     "scheme (http or https), a host, an optional port and a "
                                     "path.")
                                      .arg(value, id));
                }
                entry->endpoint = QUrl(value, QUrl::StrictMode);
            } else {
                // A misspelt member such as "lable" ends here instead of being skipped.
                return failed(
                    tr("IndexNow endpoint \"%1\" has an unknown member \"%2\".").arg(id, key));
            }
        }
        if (added) {
            // Empty means not given, as an empty value was refused above. An empty object is thus
            // fine for a known id but not for a new one.
            if (addition.label.isEmpty() || addition.endpoint.isEmpty()) {
                return failed(tr("the new IndexNow endpoint \"%1\" needs a label and an "
                                 "endpoint.")
                                  .arg(id));
            }
            endpoints.m_entries.append(addition);
        }
    }

    // The page and the report tell the endpoints apart by label.
    QSet<QString> labels;
    // Checked once all overrides are in, so two endpoints can swap labels whatever order they are
    // read in.
    for (const IndexNowEndpoint &entry : std::as_const(endpoints.m_entries)) {
        if (labels.contains(entry.label)) {
            return failed(
                tr("the label \"%1\" is given to two IndexNow endpoints.").arg(entry.label));
        }
        labels.insert(entry.label);
    }
    return Loaded { endpoints, {} };
}
