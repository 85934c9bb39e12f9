#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The history as a CSV file (RFC 4180: comma, CRLF, fields quoted when they need it) for a
// spreadsheet. A spreadsheet runs a cell that begins with = + - or @ as a formula, and a URL or
// an engine's address comes from outside: such a cell gets a ' in front, which the spreadsheet
// shows as text.
namespace HistoryCsv {

// What a cell that starts with ' means: nothing for a spreadsheet, which shows the rest; the one
// mark to take off for a file that is read back, so a value that itself starts with ' gets one
// more.
enum class LeadingMark { ForSpreadsheet, ForReadingBack };

QString field(const QString &text, LeadingMark mark = LeadingMark::ForSpreadsheet);
// One record with its CRLF, in UTF-8.
QByteArray record(const QStringList &fields);

} // namespace HistoryCsv
