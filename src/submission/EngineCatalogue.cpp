/*
 * Holds the table of search engines and lets engines.json files correct it. The built-in table is
 * parsed once from a resource; withOverrides changes a copy of a base table, and loadForUser
 * stacks the user's file on the one beside the program. A file counts as a whole or not at all:
 * the first fault found gives back the plain built-in table with a message, and a missing file is
 * no fault. Host and address values are checked here because BuildRequest puts them into requests
 * as they stand.
 */
#include "EngineCatalogue.h"

#include "google/GoogleApi.h"

#include "system/RegularFile.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <optional>

namespace {

// The functions here belong to no class with a tr() of its own, so this one looks their messages
// up under the context "EngineCatalogue".
QString tr(const char *text)
{
    return QCoreApplication::translate("EngineCatalogue", text);
}

// Translates the control names used in the built-in JSON into site fields. The comparison is
// exact, case included, and an unknown name gives nullopt.
std::optional<SiteField> fieldByControl(const QString &control)
{
    static const QList<std::pair<QString, SiteField>> kFields = {
        { QStringLiteral("CoUrl"), SiteField::Scheme },
        { QStringLiteral("txtURL"), SiteField::Url },
        { QStringLiteral("txtTitle"), SiteField::Title },
        { QStringLiteral("txtMail"), SiteField::Email },
        { QStringLiteral("k1"), SiteField::Keyword1 },
        { QStringLiteral("k2"), SiteField::Keyword2 },
        { QStringLiteral("k3"), SiteField::Keyword3 },
        { QStringLiteral("CoCategory"), SiteField::Category },
    };
    for (const auto &[name, field] : kFields) {
        if (name == control)
            return field;
    }
    return std::nullopt;
}

// The built-in data is ours, so a fault in it is a programming error, not a user's problem.
RequestPart parsePart(const QJsonValue &value)
{
    RequestPart part;
    // A bare string is fixed text. Its kind stays as RequestPart sets it by default, so that
    // default has to be Text for BuildRequest to use part.text.
    if (value.isString()) {
        part.text = value.toString();
        return part;
    }
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("field"))) {
        part.kind = RequestPart::Kind::Field;
        const auto field = fieldByControl(object.value(QLatin1String("field")).toString());
        Q_ASSERT(field);
        // Where assertions are compiled out, an unknown control name ends up as the Url field
        // instead of reading an empty optional.
        part.field = field.value_or(SiteField::Url);
    } else if (object.contains(QLatin1String("hostPage"))) {
        part.kind = RequestPart::Kind::HostPage;
        part.text = object.value(QLatin1String("hostPage")).toString();
    } else {
        Q_ASSERT(object.value(QLatin1String("setting")).toString()
                 == QLatin1String("fixedIpAddress"));
        part.kind = RequestPart::Kind::FixedIp;
    }
    return part;
}

QList<EngineEntry> parseBuiltIn()
{
    QFile file(QStringLiteral(":/quorvel/engines.json"));
    // The file is opened outside the assertion, since Q_ASSERT does not evaluate its condition in
    // a release build and the file would then stay closed.
    const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened);
    Q_UNUSED(opened);
    const QJsonArray engines =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("engines")).toArray();

    QList<EngineEntry> entries;
    entries.reserve(engines.size());
    for (const QJsonValue &value : engines) {
        const QJsonObject object = value.toObject();
        EngineEntry entry;
        entry.engineId = object.value(QLatin1String("id")).toString();
        entry.checkBox = object.value(QLatin1String("checkBox")).toInt();
        entry.displayLabel = object.value(QLatin1String("label")).toString();
        entry.addUrlHost = object.value(QLatin1String("host")).toString();
        // Stays empty for an engine without a fixed address; withOverrides relies on that to
        // refuse setting one.
        entry.fixedIpAddress = object.value(QLatin1String("fixedIpAddress")).toString();
        const QJsonArray parts = object.value(QLatin1String("parts")).toArray();
        for (const QJsonValue &part : parts)
            entry.requestParts.append(parsePart(part));
        entries.append(entry);
    }
    Q_ASSERT(entries.size() == EngineCatalogue::kEngineCount);
    return entries;
}

// A pattern that must match the whole text: "$" alone would also accept a final line break,
// which then ends up inside every request of the engine.
QRegularExpression wholeText(const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

bool isValidIpv4(const QString &address)
{
    static const QRegularExpression kIpv4 = wholeText(
        R"((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3})");
    return kIpv4.match(address).hasMatch()
        && QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol;
}

bool isValidHost(const QString &host)
{
    // A scheme, a host name or address and an optional port: nothing else, since every request
    // path is appended straight after it.
    static const QRegularExpression kHost = wholeText(
        R"(https?://([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\[([0-9A-Fa-f:.]+)\])(:([0-9]{1,5}))?)");
    static const QRegularExpression kDigitsAndDots = wholeText(R"([0-9.]+)");
    const auto match = kHost.match(host);
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(1);
    const QString bracketed = match.captured(5);
    // The pattern lets through any run of hex digits and colons between brackets ("[:::]"), and
    // any run of digits and dots as a name ("300.1.1.1"); only a real address will do.
    if (!bracketed.isEmpty()) {
        if (QHostAddress(bracketed).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (kDigitsAndDots.match(name).hasMatch() && !isValidIpv4(name)) {
        return false;
    }
    const QString port = match.captured(7);
    if (port.isEmpty())
        return true;
    // The pattern allows five digits at most, so toInt cannot overflow; it still lets through 0
    // and 99999, which the range refuses.
    const int number = port.toInt();
    return number >= 1 && number <= 65535;
}

// Line and column of a byte offset, for a message that tells the user where to look.
QString positionOf(const QByteArray &json, int offset)
{
    const QByteArray before = json.left(offset);
    // For "{\n  x" and offset 4, the text before holds one line break, so the line is 2; the break
    // is at 1, so the column is 4 - 2 + 1 = 3. On the first line lastIndexOf gives -1 and the
    // column is offset + 1. Columns count bytes, not characters.
    const int line = before.count('\n') + 1;
    const int column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return tr("line %1, column %2").arg(line).arg(column);
}

} // namespace

// The table is built at the first call and lives until the program ends, so the reference stays
// valid. Callers that change entries work on a copy.
const EngineCatalogue &EngineCatalogue::builtIn()
{
    static const EngineCatalogue catalogue = [] {
        EngineCatalogue built;
        built.m_entries = parseBuiltIn();
        return built;
    }();
    return catalogue;
}

EngineCatalogue::Loaded EngineCatalogue::withOverrides(const QByteArray &json,
                                                       const QString &source)
{
    return withOverrides(json, source, Loaded { builtIn(), {} });
}

// Applies one file on top of `base`. On a fault the result holds the built-in table, not `base`,
// so corrections from an earlier file are dropped as well.
EngineCatalogue::Loaded EngineCatalogue::withOverrides(const QByteArray &json,
                                                       const QString &source, const Loaded &base)
{
    // The message quotes the file's own words (an engine's name, a member's name, a value),
    // which may hold line breaks or control characters: it is made one plain line, so a file
    // cannot add lines to a report.
    const auto failed = [&source](const QString &what) {
        return Loaded { builtIn(), tr("%1: %2").arg(source, toPlainLine(what.toUtf8(), 1000)) };
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return failed(tr("not valid JSON (%1 at %2).")
                          .arg(parseError.errorString(), positionOf(json, parseError.offset)));
    }
    // A file may correct only the IndexNow endpoints and leave "engines" out.
    const QJsonValue engineMember = document.object().value(QLatin1String("engines"));
    const QJsonValue indexNow = document.object().value(QLatin1String("indexnow"));
    const QJsonValue google = document.object().value(QLatin1String("google"));
    // "engines" may be absent only beside "indexnow" or "google": an empty object is refused, and
    // so is "engines" given as an array or null, even beside them.
    const bool enginesFit = engineMember.isObject()
        || (engineMember.isUndefined() && (!indexNow.isUndefined() || !google.isUndefined()));
    if (!document.isObject() || !enginesFit)
        return failed(tr("the file must hold an object with an object \"engines\"."));

    // All changes go into this copy, so a fault halfway leaves `base` and the built-in table
    // untouched. A file can change an engine's label, host and fixed address, but cannot add or
    // remove engines.
    EngineCatalogue catalogue = base.catalogue;
    const QJsonObject engines = document.object().value(QLatin1String("engines")).toObject();
    for (auto it = engines.begin(); it != engines.end(); ++it) {
        const QString id = it.key();
        auto entry = std::find_if(catalogue.m_entries.begin(), catalogue.m_entries.end(),
                                  [&id](const EngineEntry &e) { return e.engineId == id; });
        if (entry == catalogue.m_entries.end())
            return failed(tr("unknown engine \"%1\".").arg(id));
        if (!it.value().isObject())
            return failed(tr("engine \"%1\" must be an object.").arg(id));

        const QJsonObject settings = it.value().toObject();
        for (auto member = settings.begin(); member != settings.end(); ++member) {
            const QString key = member.key();
            // toString gives an empty text for a number or an object, so the type is tested before
            // the value is used.
            const QString value = member.value().toString();
            if (!member.value().isString())
                return failed(tr("\"%1\" of engine \"%2\" must be a text.").arg(key, id));
            if (key == QLatin1String("label")) {
                // Trimming serves the test only. The label is stored with its blanks, and
                // FindByLabel then needs them too.
                if (value.trimmed().isEmpty())
                    return failed(tr("engine \"%1\" has an empty label.").arg(id));
                entry->displayLabel = value;
            } else if (key == QLatin1String("host")) {
                if (!isValidHost(value)) {
                    return failed(tr("host \"%1\" of engine \"%2\" is not a scheme (http or "
                                     "https), a host and an optional port.")
                                      .arg(value, id));
                }
                // HostPage parts are built from this host as well, so the engine's own pages named
                // inside a request move along with it.
                entry->addUrlHost = value;
            } else if (key == QLatin1String("fixedIpAddress")) {
                // An override can never empty the address, as isValidIpv4 refuses an empty text,
                // so this test gives the same answer for a second file as for the first.
                if (entry->fixedIpAddress.isEmpty())
                    return failed(tr("engine \"%1\" has no fixed address to set.").arg(id));
                if (!isValidIpv4(value)) {
                    return failed(tr("fixedIpAddress \"%1\" of engine \"%2\" is not a dotted "
                                     "IPv4 address.")
                                      .arg(value, id));
                }
                entry->fixedIpAddress = value;
            } else {
                // Refusing unknown members makes a misspelt one, such as "Host" for "host", show
                // up as a message instead of having no effect.
                return failed(tr("engine \"%1\" has an unknown member \"%2\".").arg(id, key));
            }
        }
    }

    // Every list and the run find an engine by its label, so two equal labels would make one
    // engine unreachable.
    QSet<QString> labels;
    // Labels are compared only after all changes are in, so a file may swap the labels of two
    // engines; a test inside the loop would refuse the first half of the swap.
    for (const EngineEntry &entry : std::as_const(catalogue.m_entries)) {
        if (labels.contains(entry.displayLabel))
            return failed(tr("the label \"%1\" is given to two engines.").arg(entry.displayLabel));
        labels.insert(entry.displayLabel);
    }
    IndexNowEndpoints::Loaded endpoints =
        IndexNowEndpoints::withOverrides(indexNow, source, base.indexNow);
    if (!endpoints.error.isEmpty())
        return Loaded { builtIn(), endpoints.error };
    // "google": {"api": "<address>"} moves the Search Console API, for a stand-in or a proxy of
    // one's own; the same rule as everywhere holds (https, or http on loopback).
    QUrl googleApi = base.googleApi;
    // Without a "google" member the address from `base` stays in force.
    if (!google.isUndefined()) {
        const QJsonValue api = google.toObject().value(QLatin1String("api"));
        if (!google.isObject() || !api.isString())
            return failed(tr("\"google\" must be an object with a text \"api\"."));
        // Strict parsing makes a malformed address an invalid QUrl instead of quietly repairing
        // it, and checkAddress judges the result.
        googleApi = QUrl(api.toString(), QUrl::StrictMode);
        const QString refused =
            GoogleApi::checkAddress(googleApi, QStringLiteral("\"api\" of \"google\""));
        if (!refused.isEmpty())
            return failed(refused);
    }
    return Loaded { catalogue, {}, endpoints.endpoints, googleApi };
}

namespace {

// What reading an engines.json came to: missing, an error, or the bytes. An empty file counts as
// read, with no bytes and no error.
struct EnginesFile
{
    bool missing = false;
    QByteArray bytes;
    QString error; // why it cannot be used; empty when read
};

EnginesFile readEnginesFile(const QString &path)
{
    // The table of 24 engines takes a few KB; a file of a MiB is surely not one.
    constexpr qint64 kFileLimit = 1024 * 1024;
    const RegularFileRead read = readRegularFile(path, kFileLimit);
    // Tested before the error, so that an absent file, the usual case, is not reported as
    // unreadable.
    if (read.missing)
        return { true, {}, {} };
    if (!read.error.isEmpty())
        return { false, {}, tr("%1: cannot be read (%2).").arg(path, read.error) };
    // Half a JSON text would only bring a puzzling syntax error, so a file over the limit is
    // refused by its size, here 1024 KiB.
    if (read.cutShort) {
        return { false,
                 {},
                 tr("%1: larger than %2 KiB, too large for an engine table.")
                     .arg(path)
                     .arg(kFileLimit / 1024) };
    }
    return { false, read.bytes, {} };
}

} // namespace

EngineCatalogue::Loaded EngineCatalogue::loadFromFolder(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("engines.json"));
    const EnginesFile file = readEnginesFile(path);
    if (file.missing)
        return Loaded { builtIn(), {} };
    if (!file.error.isEmpty())
        return Loaded { builtIn(), file.error };
    return withOverrides(file.bytes, path);
}

// Reads the program folder's file first and the user's second, so the user's values win. An error
// in either gives the built-in table alone.
EngineCatalogue::Loaded EngineCatalogue::loadForUser(const QString &programFolder,
                                                     const QString &userFolder)
{
    Loaded loaded = loadFromFolder(programFolder);
    // After an error in the first file the user's file is not read, so its message is the one
    // reported. An empty userFolder, as userConfigFolder may return, means there is no second
    // file; QDir would take it for the current folder.
    if (!loaded.error.isEmpty() || userFolder.isEmpty())
        return loaded;
    const QString path = QDir(userFolder).filePath(QStringLiteral("engines.json"));
    const EnginesFile file = readEnginesFile(path);
    if (file.missing)
        return loaded;
    if (!file.error.isEmpty())
        return Loaded { builtIn(), file.error };
    // With `loaded` as the base, the files combine member by member: a host from the program's
    // file and a label from the user's file for the same engine both hold.
    return withOverrides(file.bytes, path, loaded);
}

QString EngineCatalogue::userConfigFolder()
{
    // The generic location carries no program name, so the program's own folder is added below.
    // The folder is not created here and need not exist.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("quorvel"));
}

// The pointer leads into this catalogue's own list: it must not outlive the catalogue or a change
// to its entries. It is null when no label matches exactly, case and blanks included.
const EngineEntry *EngineCatalogue::FindByLabel(const QString &label) const
{
    for (const EngineEntry &entry : m_entries) {
        if (entry.displayLabel == label)
            return &entry;
    }
    return nullptr;
}

// Gives the first match in table order or null; the pointer is bound to this catalogue as in
// FindByLabel. Overrides cannot change a checkBox number, so it identifies the same engine
// whatever its label has become.
const EngineEntry *EngineCatalogue::byCheckBox(int checkBox) const
{
    for (const EngineEntry &entry : m_entries) {
        if (entry.checkBox == checkBox)
            return &entry;
    }
    return nullptr;
}
