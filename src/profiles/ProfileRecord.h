#pragma once

#include "submission/SiteDetails.h"

#include <QByteArray>
#include <QString>

#include <array>

// One saved profile: a name and most of the site details, as they sit in a slot of profiles.txt.
// The members hold text as the program has it; the widths of the slot apply only when the
// record is encoded, and a decoded record holds every field at its full width.
struct ProfileRecord
{
    static constexpr int kSlotSize = 1780;
    static constexpr int kDataSize = 889;
    static constexpr int kKeywordSlots = 18;
    static constexpr int kNameWidth = 20;

    QString profileName;
    QString url;
    QString title;
    QString description;
    std::array<QString, kKeywordSlots> keywords;
    QString name;
    QString company;
    QString city;
    QString country;
    QString email;
    QString address;
    QString province;
    QString postal;

    // The 22 stored members from the window's details (scheme, category, phone are not stored);
    // every line break of the description (CR LF, LF or CR) becomes CR LF.
    static ProfileRecord fromSiteDetails(const QString &profileName, const SiteDetails &details);

    // The stored members back, each with leading and trailing spaces (0x20 only) removed,
    // each CR LF, CR or LF of the description -> '\n'; scheme/category/phone left at their
    // defaults (the caller fills only stored members).
    SiteDetails toSiteDetails() const;

    bool operator==(const ProfileRecord &) const = default;
};

// Exactly kDataSize bytes: the 22 written fields, and zero bytes in keyword slots 11 to 18.
QByteArray encodeProfileRecord(const ProfileRecord &record);

// `data` may be shorter than kDataSize (a damaged last slot): the missing bytes count as spaces.
// Bytes past kDataSize are filler and are not looked at.
ProfileRecord decodeProfileRecord(const QByteArray &data);

// One field of `width` bytes. A value that Windows-1252 holds is written in it, as every earlier
// file was; any other value is written in UTF-8, cut at a character boundary. Either way it is
// cut to the width and filled up with spaces.
QByteArray encodeProfileField(const QString &value, int width);

// The text of a field of `width` bytes (shorter input is filled up with spaces), as `width`
// characters: UTF-8 when the bytes are valid UTF-8 and hold a multi-byte sequence, else
// Windows-1252.
QString decodeProfileField(const QByteArray &bytes, int width);

// Removes leading and trailing spaces (0x20) only: a tab or a line break is part of the value.
QString trimSpaces(const QString &text);
