/*
 * Turns texts into CSV: record() sends each one through field(), joins the cells with commas and
 * adds the CRLF.
 */
#include "HistoryCsv.h"

namespace HistoryCsv {

QString field(const QString &text, LeadingMark mark)
{
    QString cell = text;
    // A tab or a CR in front also starts a formula in some spreadsheets.
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    const bool marked = !cell.isEmpty()
        && (kFormulaStarts.contains(cell.front())
            || (mark == LeadingMark::ForReadingBack && cell.front() == QLatin1Char('\'')));
    // The mark goes in before the quoting, so it ends up inside the quotes: =a,b becomes "'=a,b".
    if (marked)
        cell.prepend(QLatin1Char('\''));
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"'))
        || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'));
    if (!quote)
        return cell;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too.
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QByteArray record(const QStringList &fields)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString &text : fields)
        cells.append(field(text));
    return cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

} // namespace HistoryCsv
