/*
 * Checks the life of an IndexNow key: which texts are valid, how a new one is generated, where a
 * site must serve it, and how it is saved as a file. The file is named after the key and holds the
 * key's bytes alone, so a key doubles as part of a path, and saveKeyFile must refuse an invalid
 * one before it touches the disk. Saving answers with ok, filePath and error, where a failure
 * leaves filePath empty and explains itself in error. Each saving test works in a temporary folder
 * of its own that is removed at the end.
 */
#include "indexnow/IndexNowKey.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class tst_IndexNowKey : public QObject
{
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void generatedKeys();
    void keyFileUrl_data();
    void keyFileUrl();
    void savesTheKeyAlone();
    void savingReplacesAnOldFile();
    void refusesWhatCouldLeadElsewhere_data();
    void refusesWhatCouldLeadElsewhere();
    void reportsAMissingFolder();
};

void tst_IndexNowKey::validation_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");

    // Lengths run from 8 to 128 inclusive; these four rows sit on both sides of each limit.
    QTest::newRow("eight") << "abcdefgh" << true;
    QTest::newRow("seven") << "abcdefg" << false;
    QTest::newRow("128") << QString(128, QLatin1Char('a')) << true;
    QTest::newRow("129") << QString(129, QLatin1Char('a')) << false;
    QTest::newRow("all kinds") << "aZ09-zA9-" << true;
    QTest::newRow("underscore") << "abcd_efgh" << false;
    QTest::newRow("dot") << "abcd.efgh" << false;
    QTest::newRow("slash") << "abcd/efgh" << false;
    QTest::newRow("space") << "abcd efgh" << false;
    // In a regular expression `$` also matches just before a final line end, so a check written
    // with it would let this row through.
    QTest::newRow("trailing newline") << "abcdefgh\n" << false;
    // Two bytes of UTF-8 but one character, so the length is a correct 8 and the row fails for the
    // letter alone. The full-width digit below works the same way, and a Unicode-aware digit test
    // would accept it.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("abcdefg\xc3\xa9") << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("abcdefg\xef\xbc\x91") << false;
    QTest::newRow("empty") << "" << false;
}

void tst_IndexNowKey::validation()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QCOMPARE(IndexNowKey::isValid(key), valid);
}

void tst_IndexNowKey::generatedKeys()
{
    // Anchored at both ends; a longer key with 32 hexadecimal digits somewhere inside would
    // otherwise match.
    static const QRegularExpression kHex32(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString key = IndexNowKey::generate();
        QVERIFY2(kHex32.match(key).hasMatch(), qPrintable(key));
        QVERIFY(IndexNowKey::isValid(key));
        seen.insert(key);
    }
    // The set drops duplicates, so 50 members mean that no key came twice. With 128 random bits a
    // repeat by chance is practically impossible.
    QCOMPARE(seen.size(), 50);
}

void tst_IndexNowKey::keyFileUrl_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("https") << "https://www.example.org"
                           << "abcdef0123"
                           << "https://www.example.org/abcdef0123.txt";
    QTest::newRow("http with port") << "http://127.0.0.1:8080"
                                    << "abcdef0123"
                                    << "http://127.0.0.1:8080/abcdef0123.txt";
    // The key file belongs at the root of the host, so "/blog/" is replaced and not extended.
    QTest::newRow("path dropped") << "https://www.example.org/blog/"
                                  << "abcdef0123"
                                  << "https://www.example.org/abcdef0123.txt";
    // An empty expected text stands for an empty QUrl, which is the answer when the key or the
    // origin is unusable.
    QTest::newRow("bad key") << "https://www.example.org"
                             << "abc"
                             << "";
    QTest::newRow("ftp") << "ftp://www.example.org"
                         << "abcdef0123"
                         << "";
    QTest::newRow("no host") << "https://"
                             << "abcdef0123"
                             << "";
}

void tst_IndexNowKey::keyFileUrl()
{
    QFETCH(QString, origin);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(IndexNowKey::keyFileUrl(QUrl(origin), key).toString(), expected);
}

void tst_IndexNowKey::savesTheKeyAlone()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Mixed letter case and a dash show that the file name and the content keep the key as typed.
    const QString key = QStringLiteral("Key-0123abcd");
    const IndexNowKey::Saved saved = IndexNowKey::saveKeyFile(folder.path(), key);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(saved.filePath, QDir(folder.path()).filePath(QStringLiteral("Key-0123abcd.txt")));

    QFile file(saved.filePath);
    // Opened without the Text flag, so a line end written by mistake would show up in the bytes on
    // any platform.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The key's bytes and nothing else: no byte-order mark, no line end.
    QCOMPARE(file.readAll(), QByteArray("Key-0123abcd"));
    QCOMPARE(IndexNowKey::keyFileBytes(key), QByteArray("Key-0123abcd"));
    // Hidden files are listed as well, so a temporary file left behind by the saving would be
    // noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList { "Key-0123abcd.txt" });
}

void tst_IndexNowKey::savingReplacesAnOldFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("abcdefgh.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new key and starting with a byte-order mark: writing over it without
    // truncating would leave its tail behind the eight new bytes.
    old.write("\xEF\xBB\xBFsomething much longer than the key\r\n");
    old.close();

    QVERIFY(IndexNowKey::saveKeyFile(folder.path(), QStringLiteral("abcdefgh")).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("abcdefgh"));
}

void tst_IndexNowKey::refusesWhatCouldLeadElsewhere_data()
{
    QTest::addColumn<QString>("key");
    // Seen from the folder a/b this leads two levels up to the temporary root, which the test
    // lists afterwards.
    QTest::newRow("parent folder") << "../../outside-key";
    QTest::newRow("absolute") << "/tmp/abcdefgh";
    QTest::newRow("sub folder") << "sub/abcdefgh";
    QTest::newRow("backslash") << "..\\abcdefgh";
    QTest::newRow("too short") << "abc";
    // The eight characters before the NUL are a valid key by themselves. Code that treats the text
    // as a C string would stop there and accept it.
    QTest::newRow("nul") << QStringLiteral("abcdefgh") + QChar(0) + QStringLiteral("x");
}

void tst_IndexNowKey::refusesWhatCouldLeadElsewhere()
{
    QFETCH(QString, key);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // Two levels deep, so that "../../" still ends inside the temporary folder, where a stray file
    // can be found and is cleaned up.
    QVERIFY(QDir(parent.path()).mkpath(QStringLiteral("a/b")));
    const QString folder = parent.path() + QStringLiteral("/a/b");

    const IndexNowKey::Saved saved = IndexNowKey::saveKeyFile(folder, key);
    QVERIFY(!saved.ok);
    QVERIFY(!saved.error.isEmpty());
    QVERIFY(saved.filePath.isEmpty());
    // Nothing was written anywhere in the tree.
    QDir tree(parent.path());
    // Lists files and not folders, so the folder "a" does not count. The next two checks do the
    // same for a and a/b.
    QCOMPARE(tree.entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(parent.path() + QStringLiteral("/a")).entryList(QDir::Files | QDir::Hidden),
             QStringList());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_IndexNowKey::reportsAMissingFolder()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString missing = parent.path() + QStringLiteral("/nowhere");
    const IndexNowKey::Saved saved = IndexNowKey::saveKeyFile(missing, QStringLiteral("abcdefgh"));
    QVERIFY(!saved.ok);
    // The message has to name the folder so that the user can tell which one is gone.
    QVERIFY2(saved.error.contains(QLatin1String("nowhere")), qPrintable(saved.error));
    // saveKeyFile must not create the folder on its own.
    QVERIFY(!QFile::exists(missing));
}

QTEST_GUILESS_MAIN(tst_IndexNowKey)
#include "tst_indexnowkey.moc"
