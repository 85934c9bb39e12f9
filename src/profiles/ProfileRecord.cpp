#include "ProfileRecord.h"

#include "text/AnsiText.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

struct Field
{
    int offset;
    int width;
    bool written;
};

constexpr int kFieldCount = 30;

// Keyword slots 11 to 18 are on disk although only ten keyword boxes ever existed: they are read
// with the rest and never written, so a record we write holds zero bytes there.
// clang-format off
constexpr std::array<Field, kFieldCount> kFields = {{
    {0, 20, true},      // profileName
    {20, 100, true},    // url
    {120, 100, true},   // title
    {220, 264, true},   // description
    {484, 12, true},    // keywords 1 to 10
    {496, 12, true},
    {508, 12, true},
    {520, 12, true},
    {532, 12, true},
    {544, 12, true},
    {556, 12, true},
    {568, 12, true},
    {580, 12, true},
    {592, 12, true},
    {604, 12, false},   // keywords 11 to 18
    {616, 12, false},
    {628, 12, false},
    {640, 12, false},
    {652, 12, false},
    {664, 12, false},
    {676, 12, false},
    {688, 12, false},
    {700, 25, true},    // name
    {725, 25, true},    // company
    {750, 15, true},    // city
    {765, 20, true},    // country
    {785, 30, true},    // email
    {815, 50, true},    // address
    {865, 15, true},    // province
    {880, 9, true},     // postal
}};
// clang-format on

constexpr bool fieldsFillTheDataBytes()
{
    int at = 0;
    for (const Field &field : kFields) {
        if (field.offset != at)
            return false;
        at += field.width;
    }
    return at == ProfileRecord::kDataSize;
}
static_assert(fieldsFillTheDataBytes(), "the fields must follow each other without a gap");
static_assert(kFields[0].width == ProfileRecord::kNameWidth);

// The members of `record` in the order of kFields; works for a const record as well.
template<typename Record> auto fieldValues(Record &record)
{
    std::array<decltype(&record.url), kFieldCount> values {};
    int i = 0;
    values[i++] = &record.profileName;
    values[i++] = &record.url;
    values[i++] = &record.title;
    values[i++] = &record.description;
    for (auto &keyword : record.keywords)
        values[i++] = &keyword;
    values[i++] = &record.name;
    values[i++] = &record.company;
    values[i++] = &record.city;
    values[i++] = &record.country;
    values[i++] = &record.email;
    values[i++] = &record.address;
    values[i++] = &record.province;
    values[i++] = &record.postal;
    Q_ASSERT(i == kFieldCount);
    return values;
}

bool hasNonAscii(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(),
                       [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

// Old files were written byte by byte in Windows-1252, so their fields are taken as UTF-8 only
// when that reading is certain: the bytes form valid UTF-8 and hold at least one multi-byte
// sequence. Pure ASCII reads the same either way.
bool readsAsUtf8(const QByteArray &bytes)
{
    return hasNonAscii(bytes) && isValidUtf8(bytes);
}

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A line break is stored as two characters; a cut between them would leave a stray carriage
// return at the end of the field.
qsizetype withoutHalfLineBreak(qsizetype length, QChar last, QChar next)
{
    return (last == u'\r' && next == u'\n') ? length - 1 : length;
}

QString cutToCharacters(const QString &value, int width)
{
    if (value.size() <= width)
        return value;
    return value.left(withoutHalfLineBreak(width, value.at(width - 1), value.at(width)));
}

// UTF-8 takes up to four bytes for a character: the cut goes before the first character that
// does not fit whole, so the field stays valid UTF-8.
QByteArray cutToUtf8Bytes(const QString &value, int width)
{
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() <= width)
        return bytes;
    qsizetype length = width;
    while (length > 0 && isContinuationByte(bytes.at(length)))
        --length;
    if (length > 0)
        length = withoutHalfLineBreak(length, QChar::fromLatin1(bytes.at(length - 1)),
                                      QChar::fromLatin1(bytes.at(length)));
    return bytes.left(length);
}

QString decodeUtf8(const QByteArray &bytes)
{
    // A byte order mark at the start of a field is part of the value, not a marker to drop.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

// Files written elsewhere end lines in CR LF, LF or CR; each of them is one line break, and a
// break read any other way would come back doubled (CR and LF as two) after the next save.
QString withWindowLineBreaks(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c != u'\r') {
            shown.append(c);
            continue;
        }
        shown.append(u'\n');
        if (at + 1 < text.size() && text.at(at + 1) == u'\n')
            ++at;
    }
    return shown;
}

QString withStoredLineBreaks(const QString &text)
{
    return withWindowLineBreaks(text).replace(u'\n', QLatin1String("\r\n"));
}

} // namespace

ProfileRecord ProfileRecord::fromSiteDetails(const QString &profileName, const SiteDetails &details)
{
    ProfileRecord record;
    record.profileName = profileName;
    record.url = details.url;
    record.title = details.title;
    record.description = withStoredLineBreaks(details.description);
    std::copy(details.keywords.cbegin(), details.keywords.cend(), record.keywords.begin());
    record.name = details.name;
    record.company = details.company;
    record.city = details.city;
    record.country = details.country;
    record.email = details.email;
    record.address = details.address;
    record.province = details.province;
    record.postal = details.postal;
    return record;
}

SiteDetails ProfileRecord::toSiteDetails() const
{
    SiteDetails details;
    details.url = trimSpaces(url);
    details.title = trimSpaces(title);
    details.description = withWindowLineBreaks(trimSpaces(description));
    for (int k = 0; k < SiteDetails::kKeywordCount; ++k)
        details.keywords[k] = trimSpaces(keywords[k]);
    details.name = trimSpaces(name);
    details.company = trimSpaces(company);
    details.city = trimSpaces(city);
    details.country = trimSpaces(country);
    details.email = trimSpaces(email);
    details.address = trimSpaces(address);
    details.province = trimSpaces(province);
    details.postal = trimSpaces(postal);
    return details;
}

QByteArray encodeProfileRecord(const ProfileRecord &record)
{
    QByteArray data(ProfileRecord::kDataSize, '\0');
    const auto values = fieldValues(record);
    for (int i = 0; i < kFieldCount; ++i) {
        const Field &field = kFields[i];
        if (!field.written)
            continue;
        const QByteArray bytes = encodeProfileField(*values[i], field.width);
        std::copy(bytes.cbegin(), bytes.cend(), data.begin() + field.offset);
    }
    return data;
}

ProfileRecord decodeProfileRecord(const QByteArray &data)
{
    ProfileRecord record;
    const auto values = fieldValues(record);
    for (int i = 0; i < kFieldCount; ++i) {
        const Field &field = kFields[i];
        *values[i] = decodeProfileField(data.mid(field.offset, field.width), field.width);
    }
    return record;
}

QByteArray encodeProfileField(const QString &value, int width)
{
    Q_ASSERT(width > 0);
    bool representable = false;
    QByteArray bytes = encodeAnsi(cutToCharacters(value, width), &representable);
    // Windows-1252 bytes that happen to form UTF-8 ("Ã©") would read back as other text; in
    // UTF-8 the same value reads back as it was.
    if (!representable || readsAsUtf8(bytes))
        bytes = cutToUtf8Bytes(value, width);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

QString decodeProfileField(const QByteArray &bytes, int width)
{
    QByteArray field = bytes.left(width);
    field.append(QByteArray(width - field.size(), ' '));
    QString text;
    if (!hasNonAscii(field))
        text = QString::fromLatin1(field); // the common case, and the fast one when listing
    else if (readsAsUtf8(field))
        text = decodeUtf8(field);
    else
        text = decodeAnsi(field);
    // UTF-8 needs fewer characters than bytes; the rest of the width is fill all the same, and
    // callers rely on every field having its full width.
    text.append(QString(width - text.size(), u' '));
    return text;
}

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}
