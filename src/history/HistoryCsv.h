#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The history as a CSV file (RFC 4180: comma, CRLF, fields quoted when they need it) for a
// spreadsheet. A spreadsheet runs a cell that begins with = + - or @ as a formula, and a URL or
// an engine's address comes from outside: such a cell gets a ' in front, which the spreadsheet
// shows as text.
namespace HistoryCsv {

QString field(const QString &text);
// One record with its CRLF, in UTF-8.
QByteArray record(const QStringList &fields);

} // namespace HistoryCsv
