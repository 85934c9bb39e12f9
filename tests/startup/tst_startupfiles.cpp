/*
 * Tests how the category list and the startup report are found and read from a list of folders:
 * which folder wins, how line ends and encodings are decoded, where reading stops, and what an
 * absent or special file gives. Qt Test runs each _data slot first, then the slot of the same name
 * once per row, so column names and types must match the QFETCH calls. Every case builds its files
 * in its own QTemporaryDir, removed when the slot returns. Calls carry a leading :: where a slot
 * shares the function's name, because the member would otherwise hide the free function.
 */
#include "startup/StartupFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Replaces the file at `path` with exactly `bytes`; its folder must already exist. The flush makes
// a late write error count as a failure, which the closing destructor would not report. Empty
// `bytes` still succeeds, as 0 written equals size 0, and leaves the empty file that the "empty
// file" rows need.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

class tst_StartupFiles : public QObject
{
    Q_OBJECT

private slots:
    void findDataFile_data();
    void findDataFile();
    void emptyFolderEntryIsNotTheCurrentFolder();
    void readCategories_data();
    void readCategories();
    void missingCategoryFile();
    void readStartupReport_data();
    void readStartupReport();
    void longStartupReport_data();
    void longStartupReport();
    void specialFiles_data();
    void specialFiles();
    void longCategoryFile();
};

void tst_StartupFiles::findDataFile_data()
{
    QTest::addColumn<QStringList>("filesIn"); // folders holding a categ.txt file
    QTest::addColumn<QStringList>("foldersIn"); // folders holding a folder called categ.txt
    QTest::addColumn<QString>("expected"); // the folder it is found in, empty for none

    QTest::newRow("in both") << QStringList { "first", "second" } << QStringList {} << "first";
    QTest::newRow("in the second only") << QStringList { "second" } << QStringList {} << "second";
    QTest::newRow("in neither") << QStringList {} << QStringList {} << QString();
    // Here first/categ.txt exists but is a directory, so a plain existence test would wrongly stop
    // at "first".
    QTest::newRow("a folder of that name is passed over")
        << QStringList { "second" } << QStringList { "first" } << "second";
}

void tst_StartupFiles::findDataFile()
{
    QFETCH(QStringList, filesIn);
    QFETCH(QStringList, foldersIn);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("first")));
    QVERIFY(dir.mkpath(QStringLiteral("second")));
    for (const QString &folder : filesIn)
        QVERIFY(writeFile(dir.filePath(folder + QStringLiteral("/categ.txt")), "Arts\r\n"));
    for (const QString &folder : foldersIn)
        QVERIFY(dir.mkpath(folder + QStringLiteral("/categ.txt")));

    const QString found = ::findDataFile(
        { dir.filePath(QStringLiteral("first")), dir.filePath(QStringLiteral("second")) },
        QStringLiteral("categ.txt"));

    // An empty `expected` has to stay an empty string; joined to the root it would become a path
    // and never match "not found".
    QCOMPARE(found,
             expected.isEmpty() ? QString()
                                : dir.filePath(expected + QStringLiteral("/categ.txt")));
}

void tst_StartupFiles::emptyFolderEntryIsNotTheCurrentFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeFile(root.filePath(QStringLiteral("categ.txt")), "Arts\r\n"));
    const QString before = QDir::currentPath();
    // With a categ.txt in the current folder, an empty entry resolved as a relative path would
    // find it and fail the test.
    QVERIFY(QDir::setCurrent(root.path()));

    const QString found = ::findDataFile({ QString() }, QStringLiteral("categ.txt"));

    // Restored before the comparison, since a failing QCOMPARE returns at once and would leave
    // later tests running in a folder that has been deleted.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(found, QString());
}

void tst_StartupFiles::readCategories_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty line between, file order kept")
        << QByteArray("Travel\r\n\r\narts") << QStringList { "Travel", "", "arts" };
    // A final line break ends the last line and does not open an empty one, so this row and the
    // next give the same two entries.
    QTest::newRow("final line break")
        << QByteArray("Arts\r\nBusiness\r\n") << QStringList { "Arts", "Business" };
    QTest::newRow("no final line break")
        << QByteArray("Arts\r\nBusiness") << QStringList { "Arts", "Business" };
    QTest::newRow("empty file") << QByteArray() << QStringList {};
    QTest::newRow("a line break alone") << QByteArray("\r\n") << QStringList { "" };
    QTest::newRow("nothing trimmed")
        << QByteArray(" Arts \r\n\tNews") << QStringList { " Arts ", "\tNews" };
    QTest::newRow("LF line ends") << QByteArray("Arts\nBusiness\n")
                                  << QStringList { "Arts", "Business" };
    QTest::newRow("CR line ends") << QByteArray("Arts\rBusiness\r")
                                  << QStringList { "Arts", "Business" };
    // After "d" a lone CR ends the line, then CR LF ends an empty one, so "d\r\r\ne" gives "d",
    // "", "e".
    QTest::newRow("mixed line ends")
        << QByteArray("a\r\nb\nc\rd\r\r\ne") << QStringList { "a", "b", "c", "d", "", "e" };
    // 0xE9 followed by CR or "t" is not valid UTF-8, so these bytes have to be read as
    // Windows-1252.
    QTest::newRow("Windows-1252") << QByteArray("Caf\xe9\r\nSoci\xe9t\xe9\r\n")
                                  << QStringList { u"Caf\u00e9"_s, u"Soci\u00e9t\u00e9"_s };
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9\n\xe6\x97\x85\xe8\xa1\x8c\n")
                           << QStringList { u"Caf\u00e9"_s, u"\u65c5\u884c"_s };
    // The literal is split after \xbf because a hex escape takes every hex digit that follows, and
    // the "A" of "Arts" would be swallowed. The mark itself must not end up in the first category.
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xef\xbb\xbf"
                                                              "Arts\r\nCaf\xc3\xa9\r\n")
                                                << QStringList { "Arts", u"Caf\u00e9"_s };
}

void tst_StartupFiles::readCategories()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("categ.txt")), bytes));

    QCOMPARE(::readCategories({ folder.path() }), expected);
    // The same bytes must give the same list whether they come through a file or straight from
    // memory.
    QCOMPARE(parseCategoryLines(bytes), expected);
}

void tst_StartupFiles::missingCategoryFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A near miss in the name, together with a folder that does not exist, must give an empty
    // list.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("categ.text")), "Arts\r\n"));

    QCOMPARE(::readCategories({ folder.path(), folder.filePath(QStringLiteral("absent")) }),
             QStringList());
}

void tst_StartupFiles::readStartupReport_data()
{
    // Two folders searched in order, "first" and "second"; each file is placed in one or none.
    QTest::addColumn<QString>("categoriesIn");
    QTest::addColumn<QString>("reportIn");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("expected");

    QTest::newRow("beside categ.txt") << "first"
                                      << "first" << QByteArray("Welcome") << "Welcome";
    QTest::newRow("beside categ.txt in the second folder")
        << "second"
        << "second" << QByteArray("Welcome") << "Welcome";
    QTest::newRow("missing") << "first" << QString() << QByteArray() << QString();
    // The folder holding categ.txt decides where the report is looked for, so a report in "second"
    // is ignored while "first" has the categories.
    QTest::newRow("not beside categ.txt") << "first"
                                          << "second" << QByteArray("Elsewhere") << QString();
    QTest::newRow("no categ.txt: the first folder holding one")
        << QString() << "second" << QByteArray("Welcome") << "Welcome";
    QTest::newRow("empty file") << "first"
                                << "first" << QByteArray() << QString();
    QTest::newRow("Windows-1252, CR LF")
        << "first"
        << "first" << QByteArray("Caf\xe9\r\nopen\r\n") << u"Caf\u00e9\nopen\n"_s;
    QTest::newRow("UTF-8, CR") << "first"
                               << "first" << QByteArray("Caf\xc3\xa9\ropen")
                               << u"Caf\u00e9\nopen"_s;
}

void tst_StartupFiles::readStartupReport()
{
    QFETCH(QString, categoriesIn);
    QFETCH(QString, reportIn);
    QFETCH(QByteArray, report);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("first")));
    QVERIFY(dir.mkpath(QStringLiteral("second")));
    if (!categoriesIn.isEmpty())
        QVERIFY(writeFile(dir.filePath(categoriesIn + QStringLiteral("/categ.txt")), "Arts\r\n"));
    if (!reportIn.isEmpty())
        QVERIFY(writeFile(dir.filePath(reportIn + QStringLiteral("/rtfload.txt")), report));

    // QCOMPARE treats a null and an empty QString as equal, so the rows expecting QString() accept
    // either.
    QCOMPARE(::readStartupReport(
                 { dir.filePath(QStringLiteral("first")), dir.filePath(QStringLiteral("second")) }),
             expected);
}

void tst_StartupFiles::longStartupReport_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exactly one MiB") << QByteArray(kMiB, 'y') << QString(kMiB, u'y');
    QTest::newRow("over one MiB") << QByteArray(kMiB, 'x') + "beyond" << QString(kMiB, u'x');

    // "Café " is six bytes in UTF-8, five in Windows-1252. In the UTF-8 file the limit falls
    // between the two bytes of the second "é"; that half character is left out and the text
    // still reads as UTF-8.
    QTest::newRow("UTF-8 cut inside a character")
        << QByteArray("Caf\xc3\xa9 ") + QByteArray(kMiB - 7, 'a') + "\xc3\xa9 and more"
        << u"Caf\u00e9 "_s + QString(kMiB - 7, u'a');
    // Five bytes plus kMiB - 5 fill the limit exactly, so the second 0xE9 is the first byte left
    // out and no character is split.
    QTest::newRow("Windows-1252 over one MiB") << QByteArray("Caf\xe9 ") + QByteArray(kMiB - 5, 'a')
            + "\xe9 and more" << u"Caf\u00e9 "_s + QString(kMiB - 5, u'a');
}

void tst_StartupFiles::longStartupReport()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("categ.txt")), "Arts\r\n"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("rtfload.txt")), report));

    const QString text = ::readStartupReport({ folder.path() });

    // Comparing the sizes first lets a failure print both lengths.
    QCOMPARE(text.size(), expected.size());
    QVERIFY(text == expected); // QCOMPARE would print a MiB of text on failure
}

// A FIFO or a link to a device in place of either file reads as nothing, at once.
void tst_StartupFiles::specialFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");

    for (const char *file : { "categ.txt", "rtfload.txt" }) {
        QTest::addRow("%s, FIFO", file) << file << "fifo";
        QTest::addRow("%s, link to /dev/zero", file) << file << "/dev/zero";
    }
}

void tst_StartupFiles::specialFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(file);
    // `path` must still be free for the FIFO or link below, so the ordinary categ.txt is written
    // only when the special file is the report.
    if (file != u"categ.txt")
        QVERIFY(writeFile(folder.filePath(QStringLiteral("categ.txt")), "Arts\r\n"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here;
    // /dev/zero never reaches its end. Reading either like an ordinary file could hang the test.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(kind, path));

    const QStringList folders { folder.path() };
    QCOMPARE(::readCategories(folders),
             file == u"categ.txt" ? QStringList() : QStringList { QStringLiteral("Arts") });
    QCOMPARE(::readStartupReport(folders), QString());
}

// Only the first MiB of a huge category file is read, and a line cut at that point is left out.
void tst_StartupFiles::longCategoryFile()
{
    QByteArray bytes;
    // Starting at 1,000,000 keeps every number at seven digits, so with CR LF the lines are
    // equally long. The file comes to 1,170,000 bytes, past the limit of 1,048,576.
    for (int n = 0; n < 130'000; ++n)
        bytes += QByteArray::number(1'000'000 + n) + "\r\n"; // nine bytes a line
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("categ.txt")), bytes));

    const QStringList categories = ::readCategories({ folder.path() });
    // 1,048,576 / 9 rounds down to 116,508 whole lines, or 1,048,572 bytes. The four bytes left,
    // "1116", are the start of the next line and must not appear as a category.
    const int whole = 1024 * 1024 / 9;
    QCOMPARE(categories.size(), whole);
    // Numbering starts at n = 0, so the last whole line is 1,116,507.
    QCOMPARE(categories.last(), QString::number(1'000'000 + whole - 1));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_StartupFiles)
#include "tst_startupfiles.moc"
