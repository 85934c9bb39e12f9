#include "StartupFiles.h"

#include "system/RegularFile.h"
#include "text/AnsiText.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString kCategoryFile = QStringLiteral("categ.txt");
const QString kReportFile = QStringLiteral("rtfload.txt");
// The report box is for a greeting or a few notes; a stray huge file must not stall start-up.
constexpr qint64 kReportLimit = 1024 * 1024;
// A category list is a few hundred lines; a file of a MiB is something else, and reading all of
// a huge one stalled start-up for half a minute.
constexpr qint64 kCategoryLimit = 1024 * 1024;

// The first `limit` bytes of a longer file may end inside a UTF-8 character. Judged whole, that
// unfinished character would make the text look like Windows-1252, so it is left out instead.
QString decodeHead(const QByteArray &head, bool cutShort)
{
    if (!cutShort)
        return decodeUtf8OrAnsi(head);
    QStringDecoder utf8(QStringDecoder::Utf8); // keeps an unfinished character back, no error
    const QString text = utf8.decode(head);
    return utf8.hasError() ? decodeAnsi(head) : text;
}

} // namespace

QString findDataFile(const QStringList &folders, const QString &name)
{
    for (const QString &folder : folders) {
        // An empty entry would mean the current folder, which is nobody's choice.
        if (folder.isEmpty())
            continue;
        const QFileInfo file(QDir(folder), name);
        if (file.isFile() && file.isReadable())
            return file.filePath();
    }
    return {};
}

QStringList parseCategoryLines(const QByteArray &bytes)
{
    const QString text = decodeUtf8OrAnsi(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, at - start));
        if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
            ++at;
        start = at + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

QStringList readCategories(const QStringList &folders)
{
    const QString path = findDataFile(folders, kCategoryFile);
    if (path.isEmpty())
        return {};
    RegularFileRead read = readRegularFile(path, kCategoryLimit);
    if (!read.error.isEmpty())
        return {};
    // The last line of a file cut short is most likely cut in the middle.
    if (read.cutShort)
        read.bytes.truncate(qMax(read.bytes.lastIndexOf('\n'), read.bytes.lastIndexOf('\r')) + 1);
    return parseCategoryLines(read.bytes);
}

QString readStartupReport(const QStringList &folders)
{
    const QString categories = findDataFile(folders, kCategoryFile);
    const QStringList where =
        categories.isEmpty() ? folders : QStringList { QFileInfo(categories).absolutePath() };
    const QString path = findDataFile(where, kReportFile);
    if (path.isEmpty())
        return {};
    const RegularFileRead read = readRegularFile(path, kReportLimit);
    if (!read.error.isEmpty())
        return {};
    QString text = decodeHead(read.bytes, read.cutShort);
    // The report box holds LF line ends only, as the report lines appended after this text do.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
