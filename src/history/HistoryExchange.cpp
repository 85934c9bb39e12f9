/*
 * Writes history records as JSON Lines or CSV and reads both back under strict checks. The tables
 * kColumns and kinds() serve both directions: encode() builds a line from them, and setCell()
 * checks and stores each value read. read() picks readJsonLines() or readCsv() by the first byte;
 * both draw on Bytes, which holds the size limit, and hand each finished record to the caller's
 * take. Reading stops at the first error, when earlier records have already been handed over, so a
 * caller that wants all or nothing has to undo them itself.
 */
#include "HistoryExchange.h"

#include "HistoryCsv.h"

#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HistoryExchange", text);
}

using Kind = HistoryRecord::Kind;

const QByteArray kFormatName = "quorvel-history";
// Only the JSON Lines header carries this number; a CSV file is recognised by its exact header
// row.
constexpr int kFormatVersion = 1;
// Read from the file at a time.
constexpr qint64 kChunkBytes = 64 * 1024;
// Beyond this a double no longer holds every integer, so a JSON number past it is not exact.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

// The values index kColumns and, one further on, the cells of a CSV record: Host is 0 and sits in
// cell 1, after the record's name. The order is therefore part of the CSV format, and changing it
// makes readCsv() refuse files written before.
enum Column {
    Host,
    Site,
    Property,
    Url,
    Endpoint,
    Status,
    Time,
    Lastmod,
    Key,
    KeyPath,
    Verdict,
    Coverage,
    LastCrawl,
    Canonical,
    Day,
    Used,
    ColumnCount
};

// setCell() chooses its check by these. Null and empty are different things: a Text may be empty
// but not null, while an OptionalTime may be null, which CSV can only show as an empty cell.
enum class Type {
    Name, // text that may not be empty
    Text, // any text
    Integer,
    Time, // a UTC time to the millisecond
    OptionalTime, // likewise, or null
    Day, // yyyy-MM-dd
};

// The name is the JSON member, the CSV heading and the word used in error messages, so renaming a
// column changes both formats.
struct ColumnInfo
{
    const char *name;
    Type type;
};

// In the order of the CSV columns, after "record".
constexpr ColumnInfo kColumns[ColumnCount] = {
    { "host", Type::Name },
    { "site", Type::Name },
    { "property", Type::Name },
    { "url", Type::Name },
    { "endpoint", Type::Name },
    { "status", Type::Integer },
    { "time", Type::Time },
    { "lastmod", Type::OptionalTime },
    { "key", Type::Name },
    { "keyPath", Type::Name },
    { "verdict", Type::Text },
    { "coverage", Type::Text },
    { "lastCrawl", Type::OptionalTime },
    { "canonical", Type::Text },
    { "day", Type::Day },
    { "used", Type::Integer },
};

// What one kind of record holds. In JSON Lines each column listed must be present, so adding one
// to a kind makes earlier exports of that kind fail as missing it; a value under a column that is
// not listed is refused in both formats.
struct KindInfo
{
    Kind kind;
    const char *name;
    QList<Column> columns;
};

const QList<KindInfo> &kinds()
{
    // Built once and kept until the program ends, so the references and pointers that infoOf() and
    // findKind() return stay valid.
    static const QList<KindInfo> all = {
        { Kind::Sent, "sent", { Host, Url, Endpoint, Status, Time, Lastmod } },
        { Kind::IndexNowKey, "indexnow-key", { Host, Key, Time } },
        { Kind::GoogleKeyPath, "google-key-path", { Site, KeyPath, Time } },
        { Kind::Inspection,
          "inspection",
          { Property, Url, Verdict, Coverage, LastCrawl, Canonical, Time } },
        { Kind::InspectionCount, "inspection-count", { Property, Day, Used } },
    };
    return all;
}

// A kind without an entry in kinds() reaches Q_UNREACHABLE(), which is undefined behaviour, so a
// new Kind needs its entry before a record of it is encoded.
const KindInfo &infoOf(Kind kind)
{
    for (const KindInfo &info : kinds()) {
        if (info.kind == kind)
            return info;
    }
    Q_UNREACHABLE();
}

// The match is exact, case included: "sent" is found, "Sent" gives null, which the readers report
// as an unknown record.
const KindInfo *findKind(const QString &name)
{
    for (const KindInfo &info : kinds()) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

// Gives 0 as 1970-01-01T00:00:00.000Z. parseTime() accepts exactly this form, so the two have to
// change together.
QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> parseTime(const QString &text)
{
    // Only the form the export writes: anything looser (a zone, no milliseconds) would read as a
    // different instant on another machine, or not round-trip.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The pattern looks at digits only: 2026-13-01T00:00:00.000Z passes it and is refused here.
    if (!time.isValid())
        return std::nullopt;
    const qint64 ms = time.toMSecsSinceEpoch();
    if (timeText(ms) != text) // 24:00, a day 31 of a short month ...
        return std::nullopt;
    return ms;
}

// The value of `column` in `record` as text; none for a null.
std::optional<QString> cellOf(const HistoryRecord &record, Column column)
{
    // Of the real columns only the two optional times can give none; encode() writes that as null
    // in JSON and as an empty cell in CSV.
    switch (column) {
    case Host:
        return record.host;
    case Site:
        return record.site;
    case Property:
        return record.property;
    case Url:
        return record.url;
    case Endpoint:
        return record.endpoint;
    case Status:
        return QString::number(record.status);
    case Time:
        return timeText(record.time);
    case Lastmod:
        return record.lastmod ? std::optional(timeText(*record.lastmod)) : std::nullopt;
    case Key:
        return record.key;
    case KeyPath:
        return record.keyPath;
    case Verdict:
        return record.verdict;
    case Coverage:
        return record.coverage;
    case LastCrawl:
        return record.lastCrawl ? std::optional(timeText(*record.lastCrawl)) : std::nullopt;
    case Canonical:
        return record.canonical;
    case Day:
        return record.day;
    case Used:
        return QString::number(record.used);
    case ColumnCount:
        break;
    }
    return std::nullopt;
}

QString shown(const QString &text)
{
    return QLatin1Char('"') + plainLine(text, 60) + QLatin1Char('"');
}

// Sets `column` of `record` from its text (none: null), checking it.
bool setCell(HistoryRecord &record, Column column, const std::optional<QString> &value,
             QString *why)
{
    // Both readers bring their values here as text, so the same rules hold for both formats.
    // Whether the column belongs to the record's kind is for the caller to check. On failure the
    // record is left as it was.
    const ColumnInfo &info = kColumns[column];
    const QString name = QString::fromLatin1(info.name);
    const bool nullable = info.type == Type::OptionalTime;
    if (!value) {
        if (nullable) {
            (column == Lastmod ? record.lastmod : record.lastCrawl) = std::nullopt;
            return true;
        }
        *why = tr("%1 may not be null").arg(name);
        return false;
    }
    const QString &text = *value;
    // PostgreSQL keeps no NUL in text, and no export writes one.
    if (text.contains(QChar(0))) {
        *why = tr("%1 holds a NUL character").arg(name);
        return false;
    }
    switch (info.type) {
    case Type::Name:
        if (text.isEmpty()) {
            *why = tr("%1 is empty").arg(name);
            return false;
        }
        [[fallthrough]];
    case Type::Text:
        // These cases have to cover each column that kColumns lists as Name or Text: one without a
        // case would reach default, and its value would be dropped while the call still succeeds.
        switch (column) {
        case Host:
            record.host = text;
            break;
        case Site:
            record.site = text;
            break;
        case Property:
            record.property = text;
            break;
        case Url:
            record.url = text;
            break;
        case Endpoint:
            record.endpoint = text;
            break;
        case Key:
            record.key = text;
            break;
        case KeyPath:
            record.keyPath = text;
            break;
        case Verdict:
            record.verdict = text;
            break;
        case Coverage:
            record.coverage = text;
            break;
        case Canonical:
            record.canonical = text;
            break;
        default:
            break;
        }
        return true;
    case Type::Integer: {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        // A status may be negative, a used count may not. Both end at the largest int, although
        // used is stored from a qint64.
        const bool inRange = column == Status
            ? number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
            : number >= 0 && number <= std::numeric_limits<int>::max();
        // Writing the number out again and comparing refuses other spellings of it: 007 reads as 7
        // and +5 as 5, and neither matches its own text.
        if (!ok || !inRange || QString::number(number) != text) {
            *why = tr("%1 is not a whole number in range: %2").arg(name, shown(text));
            return false;
        }
        if (column == Status)
            record.status = int(number);
        else
            record.used = number;
        return true;
    }
    case Type::OptionalTime:
        if (text.isEmpty()) { // an empty CSV cell
            (column == Lastmod ? record.lastmod : record.lastCrawl) = std::nullopt;
            return true;
        }
        [[fallthrough]];
    case Type::Time: {
        const std::optional<qint64> ms = parseTime(text);
        if (!ms) {
            *why = tr("%1 is not a UTC time such as 2026-12-15T17:20:03.123Z: %2")
                       .arg(name, shown(text));
            return false;
        }
        if (column == Time)
            record.time = *ms;
        else
            (column == Lastmod ? record.lastmod : record.lastCrawl) = *ms;
        return true;
    }
    case Type::Day: {
        // The day is stored as the text itself, so the text must be exactly what toString() gives
        // for it. 2026-02-30 is no valid date and fails.
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != text) {
            *why = tr("%1 is not a day such as 2026-12-15: %2").arg(name, shown(text));
            return false;
        }
        record.day = text;
        return true;
    }
    }
    return false;
}

// The file's bytes one at a time, never more than kMaxFileBytes of them.
class Bytes
{
public:
    explicit Bytes(QIODevice &in)
        : m_in(in)
    { }

    // The next byte, or -1 at the end (or on an error or past the limit: see problem()).
    int next()
    {
        // The device is read only when the buffer is used up. Once m_problem is set the buffer is
        // empty as well, so later calls give -1 from here without reading again.
        if (m_pos == m_buffer.size()) {
            if (!m_problem.isEmpty())
                return -1;
            m_buffer = m_in.read(kChunkBytes);
            m_pos = 0;
            if (m_buffer.isEmpty()) {
                // QIODevice answers "Unknown error" when no error has been set, so that text
                // counts as a plain end of the file. The true end is remembered as the word "end",
                // which stops further reads and which problem() turns into an empty string.
                if (!m_in.atEnd() && !m_in.errorString().isEmpty()
                    && m_in.errorString() != QLatin1String("Unknown error"))
                    m_problem = tr("it cannot be read: %1").arg(m_in.errorString());
                else
                    m_problem = QStringLiteral("end");
                return -1;
            }
            // The limit is checked before any byte of the new chunk is handed out, so the chunk
            // that crosses it is dropped whole.
            m_total += m_buffer.size();
            if (m_total > HistoryExchange::kMaxFileBytes) {
                m_problem =
                    tr("it is larger than %1 GiB").arg(HistoryExchange::kMaxFileBytes >> 30);
                m_buffer.clear();
                return -1;
            }
        }
        // Without the cast a byte such as 0xEF could come out negative where char is signed and be
        // taken for the end.
        return static_cast<unsigned char>(m_buffer.at(m_pos++));
    }
    // Takes a byte and steps back over it. After a byte next() leaves m_pos at 1 or more, even
    // when it has just refilled the buffer, so the step back stays inside the buffer.
    int peek()
    {
        const int byte = next();
        if (byte >= 0)
            --m_pos;
        return byte;
    }
    // Why the bytes ended early; empty at the true end.
    QString problem() const { return m_problem == QLatin1String("end") ? QString() : m_problem; }

private:
    QIODevice &m_in;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_total = 0;
    QString m_problem;
};

// Stateless makes each call stand alone: a character cut off at the end of the bytes is an error
// and is not held back for the next call.
bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The message goes in last because it may quote text from the file: a %1 in it would otherwise be
// replaced by the second arg().
QString atLine(qint64 line, const QString &what)
{
    return tr("line %1: %2").arg(line).arg(what);
}

QString tooLong()
{
    return tr("the record is longer than %1 KiB").arg(HistoryExchange::kMaxRecordBytes / 1024);
}

// One line of JSON Lines without its line break; false at the end or with *error set.
bool nextLine(Bytes &bytes, QByteArray *line, qint64 *lineNumber, QString *error)
{
    line->clear();
    int byte = bytes.next();
    // At the true end problem() is empty, and so is *error then; this is how readJsonLines() tells
    // the end from a failure.
    if (byte < 0) {
        *error = bytes.problem();
        return false;
    }
    ++*lineNumber;
    while (byte >= 0 && byte != '\n') {
        // Checked before the byte is added, so the line never grows past kMaxRecordBytes even if
        // no line break ever comes.
        if (line->size() >= HistoryExchange::kMaxRecordBytes) {
            *error = atLine(*lineNumber, tooLong());
            return false;
        }
        line->append(char(byte));
        byte = bytes.next();
    }
    // A last line without a line break still counts as a line; only a read error or the file's
    // size limit turns it down.
    if (byte < 0 && !bytes.problem().isEmpty()) {
        *error = bytes.problem();
        return false;
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

// One CSV record (RFC 4180) as its cells' bytes; false at the end or with *error set.
// `lineNumber` is the line the record starts on, `linesRead` counts every line.
bool nextCsvRecord(Bytes &bytes, QList<QByteArray> *cells, qint64 *lineNumber, qint64 *linesRead,
                   QString *error)
{
    cells->clear();
    int byte = bytes.next();
    if (byte < 0) {
        *error = bytes.problem();
        return false;
    }
    *lineNumber = ++*linesRead;
    QByteArray cell;
    qint64 size = 0;
    // Take "a""b",c as an example: the first quote sets quoted, the doubled pair adds one quote to
    // the cell, the next quote closes it and sets wasQuoted, the comma stores a"b, and the line
    // break stores c.
    bool quoted = false; // inside quotes
    bool wasQuoted = false; // the cell in hand was quoted and its quotes are closed
    for (;; byte = bytes.next()) {
        if (byte < 0) {
            if (!bytes.problem().isEmpty()) {
                *error = bytes.problem();
                return false;
            }
            if (quoted) {
                *error = atLine(*lineNumber, tr("a quoted cell is not closed"));
                return false;
            }
            // The file may end without a line break. The cell in hand is stored even when it is
            // empty, so a last line of "a," gives two cells, as it would with a line break.
            cells->append(cell);
            return true;
        }
        // Separators are counted along with the text, so a record of nothing but commas reaches
        // the limit too.
        if (++size > HistoryExchange::kMaxRecordBytes) {
            *error = atLine(*lineNumber, tooLong());
            return false;
        }
        if (quoted) {
            if (byte == '"') {
                if (bytes.peek() == '"') {
                    bytes.next();
                    cell.append('"');
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (byte == '\n')
                    ++*linesRead;
                cell.append(char(byte));
            }
            continue;
        }
        if (byte == ',') {
            cells->append(cell);
            cell.clear();
            wasQuoted = false;
            continue;
        }
        // CRLF and a bare LF both end the record. A CR followed by anything else is no line break
        // and goes on to the checks below.
        if (byte == '\n' || (byte == '\r' && bytes.peek() == '\n')) {
            if (byte == '\r')
                bytes.next();
            cells->append(cell);
            return true;
        }
        // After a closing quote only a comma, a line break or the end of the file may come, so
        // "a"b is refused here.
        if (wasQuoted) {
            *error = atLine(*lineNumber, tr("a quoted cell goes on after its closing quote"));
            return false;
        }
        if (byte == '"') {
            if (!cell.isEmpty()) {
                *error = atLine(*lineNumber, tr("a quote inside a cell that is not quoted"));
                return false;
            }
            quoted = true;
            continue;
        }
        cell.append(char(byte));
    }
}

bool readJsonLines(Bytes &bytes,
                   const std::function<bool(const HistoryRecord &, qint64, QString *)> &take,
                   QString *error)
{
    qint64 lineNumber = 0;
    QByteArray line;
    bool headerSeen = false;
    while (nextLine(bytes, &line, &lineNumber, error)) {
        if (line.trimmed().isEmpty())
            continue;
        // The decoded text is not used further. It serves to refuse bytes that are not UTF-8 with
        // a message of its own; fromJson() gets the raw line.
        QString text;
        if (!decodeUtf8(line, &text)) {
            *error = atLine(lineNumber, tr("not UTF-8"));
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (!document.isObject()) {
            *error = atLine(lineNumber,
                            parseError.error != QJsonParseError::NoError
                                ? tr("not JSON: %1").arg(parseError.errorString())
                                : tr("not a JSON object"));
            return false;
        }
        const QJsonObject object = document.object();
        // The first line that is not blank has to be the header, so a foreign file is refused
        // before take is called at all.
        if (!headerSeen) {
            if (object.value(QLatin1String("format")).toString().toUtf8() != kFormatName) {
                *error = atLine(lineNumber, tr("not a history export of Quorvel"));
                return false;
            }
            // A version that is missing or not a number becomes -1, which no format version
            // equals.
            if (object.value(QLatin1String("version")).toInt(-1) != kFormatVersion) {
                *error = atLine(lineNumber,
                                tr("written by another version of Quorvel (format version %1)")
                                    .arg(object.value(QLatin1String("version")).toInt()));
                return false;
            }
            headerSeen = true;
            continue;
        }
        const KindInfo *kind = findKind(object.value(QLatin1String("record")).toString());
        if (!kind) {
            *error = atLine(lineNumber,
                            tr("unknown record %1")
                                .arg(shown(object.value(QLatin1String("record")).toString())));
            return false;
        }
        HistoryRecord record;
        record.kind = kind->kind;
        QString why;
        // Unknown members are refused, not skipped, so nothing in the file is lost unnoticed: a
        // "site" in a "sent" record ends the reading.
        for (const QString &member : object.keys()) {
            if (member == QLatin1String("record"))
                continue;
            bool known = false;
            for (Column column : kind->columns)
                known = known || member == QLatin1String(kColumns[column].name);
            if (!known) {
                *error =
                    atLine(lineNumber,
                           tr("%1 has no member %2").arg(QLatin1String(kind->name), shown(member)));
                return false;
            }
        }
        for (Column column : kind->columns) {
            const QString name = QString::fromLatin1(kColumns[column].name);
            const QJsonValue value = object.value(name);
            std::optional<QString> cell;
            const Type type = kColumns[column].type;
            if (value.isUndefined()) {
                why = tr("%1 is missing").arg(name);
            } else if (type == Type::Integer) {
                // The default of 0.5 is no whole number, so a value of another type fails the test
                // too. 200.0 goes on as the text 200, while 200.5 is refused. The bound is tested
                // before the cast, which keeps the number within qint64.
                const double number = value.toDouble(0.5);
                if (!value.isDouble() || number != std::floor(number)
                    || std::abs(number) > kMaxExactInteger)
                    why = tr("%1 is not a whole number").arg(name);
                else
                    cell = QString::number(qint64(number));
            } else if (value.isString()) {
                cell = value.toString();
                // JSON writes a missing time as null; an empty string is no time.
                if (type == Type::OptionalTime && cell->isEmpty())
                    why = tr("%1 is an empty string; a missing time is null").arg(name);
            } else if (!(value.isNull() && type == Type::OptionalTime)) {
                why = tr("%1 is not a string").arg(name);
            }
            // A null in an optional time arrives with both cell and why empty, and setCell()
            // stores it as none. The test of why comes first because most faults found above also
            // leave cell empty, and setCell() would replace their message.
            if (!why.isEmpty() || !setCell(record, column, cell, &why)) {
                *error = atLine(lineNumber, why);
                return false;
            }
        }
        if (!take(record, lineNumber, &why)) {
            *error = atLine(lineNumber, why);
            return false;
        }
    }
    // The loop also ends when nextLine() fails. read() emptied *error at the start, so any text in
    // it comes from this reading.
    if (!error->isEmpty())
        return false;
    if (!headerSeen) {
        *error = tr("it is empty");
        return false;
    }
    return true;
}

bool readCsv(Bytes &bytes,
             const std::function<bool(const HistoryRecord &, qint64, QString *)> &take,
             QString *error)
{
    qint64 lineNumber = 0;
    qint64 linesRead = 0;
    QList<QByteArray> cells;
    if (!nextCsvRecord(bytes, &cells, &lineNumber, &linesRead, error)) {
        if (error->isEmpty())
            *error = tr("it is empty");
        return false;
    }
    if (cells.first().startsWith("\xEF\xBB\xBF")) // the byte order mark a spreadsheet writes
        cells.first().remove(0, 3);
    // The expected row comes from header(), so the reader follows kColumns without a list of its
    // own. Splitting at commas is enough because no column name holds a comma or a quote.
    const QList<QByteArray> headerCells =
        HistoryExchange::header(HistoryExchange::Format::Csv).trimmed().split(',');
    if (cells != headerCells) {
        *error = atLine(lineNumber, tr("not a history export of Quorvel"));
        return false;
    }
    while (nextCsvRecord(bytes, &cells, &lineNumber, &linesRead, error)) {
        if (cells.size() == 1 && cells.first().isEmpty())
            continue; // an empty line, as at the end of a file that a spreadsheet saved
        if (cells.size() != ColumnCount + 1) {
            *error =
                atLine(lineNumber,
                       tr("%1 cells where a record has %2").arg(cells.size()).arg(ColumnCount + 1));
            return false;
        }
        QList<QString> texts;
        for (const QByteArray &cell : std::as_const(cells)) {
            QString text;
            // Decoding cell by cell cannot cut a character in two: the bytes of commas, quotes and
            // line breaks do not occur inside a longer UTF-8 sequence.
            if (!decodeUtf8(cell, &text)) {
                *error = atLine(lineNumber, tr("not UTF-8"));
                return false;
            }
            // The ' that the export puts before a cell a spreadsheet would run.
            if (text.startsWith(QLatin1Char('\'')))
                text.remove(0, 1);
            // Exactly one mark comes off. A status of -1 is exported as '-1 and read back as -1; a
            // text that is 'x itself is exported as ''x and read back as 'x.
            texts.append(text);
        }
        const KindInfo *kind = findKind(texts.first());
        if (!kind) {
            *error = atLine(lineNumber, tr("unknown record %1").arg(shown(texts.first())));
            return false;
        }
        HistoryRecord record;
        record.kind = kind->kind;
        QString why;
        for (int column = 0; column < ColumnCount; ++column) {
            const QString &text = texts.at(column + 1);
            // encode() leaves the columns outside the kind empty, so text in one of them means
            // that the row has been shifted or edited.
            if (!kind->columns.contains(Column(column))) {
                if (!text.isEmpty()) {
                    *error = atLine(lineNumber,
                                    tr("%1 has no %2, yet the cell holds %3")
                                        .arg(QLatin1String(kind->name),
                                             QLatin1String(kColumns[column].name), shown(text)));
                    return false;
                }
                continue;
            }
            // An empty cell is passed on as empty text, not as none. setCell() makes it a missing
            // time in lastmod and lastCrawl, keeps it in the Text columns and refuses it in the
            // others.
            if (!setCell(record, Column(column), text, &why)) {
                *error = atLine(lineNumber, why);
                return false;
            }
        }
        if (!take(record, lineNumber, &why)) {
            *error = atLine(lineNumber, why);
            return false;
        }
    }
    // At the true end *error is still empty, so a file with a header and no records is read
    // successfully.
    return error->isEmpty();
}

} // namespace

namespace HistoryExchange {

QString kindName(HistoryRecord::Kind kind)
{
    return QLatin1String(infoOf(kind).name);
}

QByteArray header(Format format)
{
    if (format == Format::JsonLines) {
        return QJsonDocument(
                   QJsonObject { { QStringLiteral("format"), QString::fromLatin1(kFormatName) },
                                 { QStringLiteral("version"), kFormatVersion } })
                   .toJson(QJsonDocument::Compact)
            + '\n';
    }
    QByteArray row = "record";
    for (const ColumnInfo &column : kColumns)
        row += ',' + QByteArray(column.name);
    return row + "\r\n";
}

QByteArray encode(const HistoryRecord &record, Format format)
{
    const KindInfo &kind = infoOf(record.kind);
    if (format == Format::JsonLines) {
        QJsonObject object { { QStringLiteral("record"), QLatin1String(kind.name) } };
        // Numbers go out as JSON numbers and everything else as strings or null, which is what
        // readJsonLines() asks of each type.
        for (Column column : kind.columns) {
            const QString name = QString::fromLatin1(kColumns[column].name);
            if (column == Status)
                object.insert(name, record.status);
            else if (column == Used)
                object.insert(name, record.used);
            else if (const std::optional<QString> cell = cellOf(record, column))
                object.insert(name, *cell);
            else
                object.insert(name, QJsonValue::Null);
        }
        // The compact form escapes line breaks inside strings, so a record stays on one line.
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    QStringList cells { QLatin1String(kind.name) };
    // HistoryCsv::record() is not used here because it marks cells for a spreadsheet only; a value
    // that starts with ' would then lose it on reading back.
    for (int column = 0; column < ColumnCount; ++column) {
        cells.append(kind.columns.contains(Column(column))
                         ? HistoryCsv::field(cellOf(record, Column(column)).value_or(QString()),
                                             HistoryCsv::LeadingMark::ForReadingBack)
                         : QString());
    }
    return cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// take gets each record as soon as it is read, with the line it starts on. When it returns false
// the reading ends, and the reason it put in *why becomes the error with the line number in front.
bool read(QIODevice &in,
          const std::function<bool(const HistoryRecord &record, qint64 line, QString *why)> &take,
          QString *error)
{
    error->clear();
    Bytes bytes(in);
    int first = bytes.peek();
    if (first < 0) {
        *error = bytes.problem().isEmpty() ? tr("it is empty") : bytes.problem();
        return false;
    }
    // The brace must be the very first byte: with a blank line or a byte order mark before it, a
    // JSON Lines file goes to readCsv() and is refused there. peek() has left the byte in place
    // for the reader.
    return first == '{' ? readJsonLines(bytes, take, error) : readCsv(bytes, take, error);
}

} // namespace HistoryExchange
