/*
 * Tests the table of search engines and the ways a JSON file can change it. The built-in table is
 * checked first, then overrides given as bytes, then engines.json read from one folder, and last
 * the program's file combined with the user's. Loading returns a catalogue together with an error
 * text, and the tests hold it to one rule: either the error is empty and the changes apply, or the
 * error names the file and the fault and the built-in table is used whole. Expected values are
 * mostly taken from EngineCatalogue::builtIn(), so a single override can be compared with the
 * entry it started from.
 */
#include "submission/EngineCatalogue.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_EngineCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void builtInTable();
    void findByLabelIsExact_data();
    void findByLabelIsExact();
    void overridesApply();
    void faultyOverridesKeepBuiltIn_data();
    void faultyOverridesKeepBuiltIn();
    void acceptedHosts_data();
    void acceptedHosts();
    void loadFromFolder();
    void userFileWinsEntryByEntry();
    void brokenFileOfEitherGivesBuiltIn_data();
    void brokenFileOfEitherGivesBuiltIn();
    void specialFiles_data();
    void specialFiles();
};

// Guards the order, ids and box numbers of the table. The list is written out by hand, so adding,
// moving or renumbering an engine means changing it here as well.
void tst_EngineCatalogue::builtInTable()
{
    const EngineCatalogue &catalogue = EngineCatalogue::builtIn();

    // Catalogue order and the box that selects each engine.
    const QList<std::pair<QString, int>> expected = {
        { "Altavista", 2 },
        { "AllAmericasBest", 1 },
        { "DirectHit", 6 },
        { "EuroSeek", 3 },
        { "Excite", 4 },
        { "HotBot", 5 },
        { "Euroferret", 21 },
        { "Infomak", 22 },
        { "Intersearch", 23 },
        { "Infoseek", 7 },
        { "Aol", 24 },
        { "Nlsearch", 20 },
        { "Northernlight", 17 },
        { "Webtop", 18 },
        { "Webwombat", 19 },
        { "Whatuseek", 16 },
        { "ExciteUK", 13 },
        { "Google", 11 },
        { "Go", 12 },
        { "Fireball", 15 },
        { "NationalDirectory", 14 },
        { "Lycos", 8 },
        { "MSN", 9 },
        { "WebCrawler", 10 },
    };
    // Must come before the loop, which uses the positions of the expected list to index the
    // catalogue.
    QCOMPARE(catalogue.entries().size(), expected.size());
    QSet<QString> labels;
    for (int i = 0; i < expected.size(); ++i) {
        const EngineEntry &entry = catalogue.entries().at(i);
        QCOMPARE(entry.engineId, expected[i].first);
        QCOMPARE(entry.checkBox, expected[i].second);
        // Compares addresses, not contents: the lookup must return the entry inside the catalogue.
        // It also finds a box number used twice, since a lookup can return only one of the two
        // entries.
        QCOMPARE(catalogue.byCheckBox(entry.checkBox), &entry);
        QVERIFY(!entry.displayLabel.trimmed().isEmpty());
        QVERIFY2(entry.addUrlHost.startsWith(QLatin1String("http://"))
                     || entry.addUrlHost.startsWith(QLatin1String("https://")),
                 qPrintable(entry.addUrlHost));
        // The path that follows the host in a request brings its own slash, so one here would
        // double it.
        QVERIFY(!entry.addUrlHost.endsWith(QLatin1Char('/')));
        labels.insert(entry.displayLabel.toLower());
    }
    QCOMPARE(labels.size(), 24); // distinct even ignoring letter case
    // The boxes are numbered 1 to 24 without gaps, so 0 and 25 are the nearest numbers outside and
    // must give a null pointer.
    QVERIFY(!catalogue.byCheckBox(0));
    QVERIFY(!catalogue.byCheckBox(25));
    QVERIFY(catalogue.byCheckBox(5)->fixedIpAddress.startsWith(QLatin1String("192.0.2.")));
}

void tst_EngineCatalogue::findByLabelIsExact_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("engineId");

    const EngineCatalogue &catalogue = EngineCatalogue::builtIn();
    // Read from the table instead of written out, so a new label for Google does not break these
    // rows.
    const QString google = catalogue.byCheckBox(11)->displayLabel;
    QTest::newRow("exact") << google << "Google";
    QTest::newRow("other case") << google.toUpper() << "";
    QTest::newRow("trailing space") << google + " "
                                    << "";
    QTest::newRow("leading space") << " " + google << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_EngineCatalogue::findByLabelIsExact()
{
    QFETCH(QString, label);
    QFETCH(QString, engineId);
    const EngineEntry *found = EngineCatalogue::builtIn().FindByLabel(label);
    // A null pointer becomes a null QString, which Qt treats as equal to the empty text in the
    // rows that expect no match.
    QCOMPARE(found ? found->engineId : QString(), engineId);
}

void tst_EngineCatalogue::overridesApply()
{
    // Covers a change of two members, a change of one, and an empty object, which is allowed and
    // changes nothing.
    const auto loaded = EngineCatalogue::withOverrides(R"({"engines": {
        "Google": {"label": "My Google", "host": "http://127.0.0.1:8080"},
        "HotBot": {"fixedIpAddress": "192.0.2.99"},
        "Lycos": {}
    }})",
                                                       QStringLiteral("engines.json"));
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    // The lookup has to work with the new label, not the one the entry was built with.
    const EngineEntry *google = loaded.catalogue.FindByLabel(QStringLiteral("My Google"));
    QVERIFY(google);
    QCOMPARE(google->engineId, QStringLiteral("Google"));
    QCOMPARE(google->addUrlHost, QStringLiteral("http://127.0.0.1:8080"));
    // Members that the override does not name keep their built-in values.
    QCOMPARE(google->requestParts, EngineCatalogue::builtIn().byCheckBox(11)->requestParts);
    QCOMPARE(loaded.catalogue.byCheckBox(5)->fixedIpAddress, QStringLiteral("192.0.2.99"));
    // Compares the complete entry, so any side effect of the empty Lycos object would show.
    QCOMPARE(*loaded.catalogue.byCheckBox(8), *EngineCatalogue::builtIn().byCheckBox(8));
}

void tst_EngineCatalogue::faultyOverridesKeepBuiltIn_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row also names a piece of the message, so a file refused for an unrelated reason does
    // not pass as the right refusal.
    QTest::addColumn<QString>("mentions"); // what the message must point at

    QTest::newRow("not JSON") << QByteArray("{\n  \"engines\": {,\n}") << "line 2";
    QTest::newRow("no engines object") << QByteArray(R"({"engine": {}})") << "\"engines\"";
    QTest::newRow("unknown engine") << QByteArray(R"({"engines": {"Yahoo": {}}})") << "Yahoo";
    // A label of nothing but spaces counts as empty.
    QTest::newRow("empty label") << QByteArray(R"({"engines": {"Go": {"label": "  "}}})") << "Go";
    // FindByLabel must lead to one engine, so two entries may not share a label.
    QTest::newRow("duplicate label")
        << QByteArray(R"({"engines": {"Go": {"label": "X"}, "Lycos": {"label": "X"}}})") << "\"X\"";
    // This label belongs to an entry the file does not mention, so labels must be checked against
    // the whole table and not just among the overrides.
    QTest::newRow("label of another engine")
        << QByteArray(R"({"engines": {"Go": {"label": "google.com"}}})") << "google.com";
    QTest::newRow("host with path")
        << QByteArray(R"({"engines": {"Go": {"host": "http://a.example/x"}}})") << "Go";
    QTest::newRow("host with trailing slash")
        << QByteArray(R"({"engines": {"Go": {"host": "http://a.example/"}}})") << "Go";
    // The scheme is required; it is not filled in when absent.
    QTest::newRow("host without scheme")
        << QByteArray(R"({"engines": {"Go": {"host": "a.example"}}})") << "a.example";
    QTest::newRow("ftp host") << QByteArray(R"({"engines": {"Go": {"host": "ftp://a.example"}}})")
                              << "Go";
    QTest::newRow("port too large")
        << QByteArray(R"({"engines": {"Go": {"host": "http://a.example:70000"}}})") << "Go";
    // One past 65535, the largest port number. This catches a limit that is off by one, which the
    // row with 70000 would miss.
    QTest::newRow("port 65536") << QByteArray(
        R"({"engines": {"Go": {"host": "http://a.example:65536"}}})")
                                << "Go";
    QTest::newRow("port 0") << QByteArray(R"({"engines": {"Go": {"host": "http://a.example:0"}}})")
                            << "Go";
    // In the raw string \n is a JSON escape, so the parsed host ends in a real line break. A
    // pattern closed with $ would let that through, because $ also matches just before a final
    // line break.
    QTest::newRow("host ending in a line break")
        << QByteArray(R"({"engines": {"Go": {"host": "http://www.google.com\n"}}})") << "Go";
    QTest::newRow("host with a line break inside")
        << QByteArray(R"({"engines": {"Go": {"host": "http://a.example\nb.example"}}})") << "Go";
    QTest::newRow("port ending in a line break")
        << QByteArray(R"({"engines": {"Go": {"host": "http://a.example:80\n"}}})") << "Go";
    // Made only of characters an IPv6 address may contain, so checking the characters is not
    // enough; the address itself must be valid.
    QTest::newRow("IPv6 host that is no address")
        << QByteArray(R"({"engines": {"Go": {"host": "http://[:::]"}}})") << "[:::]";
    // Nine groups, where an IPv6 address has at most eight.
    QTest::newRow("IPv6 host with too many groups")
        << QByteArray(R"({"engines": {"Go": {"host": "http://[1:2:3:4:5:6:7:8:9]"}}})") << "Go";
    // Four numbers with dots must be a valid IPv4 address, and 300 is above 255; it may not pass
    // as a host name instead.
    QTest::newRow("dotted host that is no address")
        << QByteArray(R"({"engines": {"Go": {"host": "http://300.1.1.1"}}})") << "300.1.1.1";
    QTest::newRow("address ending in a line break")
        << QByteArray(R"({"engines": {"HotBot": {"fixedIpAddress": "192.0.2.10\n"}}})") << "HotBot";
    QTest::newRow("bad address") << QByteArray(
        R"({"engines": {"HotBot": {"fixedIpAddress": "256.1.1.1"}}})")
                                 << "256.1.1.1";
    // Some address parsers accept such a short form and fill in the rest, so all four numbers are
    // demanded.
    QTest::newRow("short address")
        << QByteArray(R"({"engines": {"HotBot": {"fixedIpAddress": "1.2.3"}}})") << "HotBot";
    // An IP address can replace an existing one but cannot be added to an engine whose request has
    // no use for it.
    QTest::newRow("address for an engine without one")
        << QByteArray(R"({"engines": {"Go": {"fixedIpAddress": "192.0.2.1"}}})") << "Go";
    // A misspelt member is reported instead of ignored, so the user learns why a change had no
    // effect.
    QTest::newRow("unknown member")
        << QByteArray(R"({"engines": {"Go": {"lable": "x"}}})") << "lable";
    // A number is refused, not converted to the text 7.
    QTest::newRow("label not a text")
        << QByteArray(R"({"engines": {"Go": {"label": 7}}})") << "label";
}

void tst_EngineCatalogue::faultyOverridesKeepBuiltIn()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, mentions);

    const auto loaded = EngineCatalogue::withOverrides(json, QStringLiteral("/some/engines.json"));
    QVERIFY(!loaded.error.isEmpty());
    QVERIFY2(loaded.error.contains(QLatin1String("/some/engines.json")), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(mentions), qPrintable(loaded.error));
    // One fault rejects the file as a whole; no part of it may remain in the table.
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());
}

// The limits themselves, and the address forms that must keep working.
void tst_EngineCatalogue::acceptedHosts_data()
{
    QTest::addColumn<QString>("host");

    QTest::newRow("port 65535") << "http://a.example:65535";
    QTest::newRow("port 1") << "https://a.example:1";
    QTest::newRow("loopback with port") << "http://127.0.0.1:8080";
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080";
    QTest::newRow("IPv6 with embedded IPv4") << "http://[::ffff:192.0.2.1]";
    QTest::newRow("plain name") << "http://localhost";
}

void tst_EngineCatalogue::acceptedHosts()
{
    QFETCH(QString, host);

    // The raw strings open and close the JSON around the host, the second starting with the quote
    // that ends the value. The host is inserted as it is, so a row may not contain quotes or
    // backslashes.
    const QByteArray json = R"({"engines": {"Go": {"host": ")" + host.toUtf8() + R"("}}})";
    const auto loaded = EngineCatalogue::withOverrides(json, QStringLiteral("engines.json"));
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    const auto &entries = loaded.catalogue.entries();
    const auto go = std::find_if(entries.cbegin(), entries.cend(),
                                 [](const EngineEntry &e) { return e.engineId == u"Go"; });
    // Must stand before go is used, since the end iterator may not be dereferenced.
    QVERIFY(go != entries.cend());
    QCOMPARE(go->addUrlHost, host);
}

void tst_EngineCatalogue::loadFromFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // A folder without engines.json is the normal case and no error.
    auto loaded = EngineCatalogue::loadFromFolder(folder.path());
    QVERIFY(loaded.error.isEmpty());
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());

    QFile file(QDir(folder.path()).filePath(QStringLiteral("engines.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"engines": {"Aol": {"label": "Aol here"}}})");
    // Closing writes out the buffered bytes, so that the load below sees the complete file.
    file.close();
    loaded = EngineCatalogue::loadFromFolder(folder.path());
    QVERIFY(loaded.error.isEmpty());
    QCOMPARE(loaded.catalogue.byCheckBox(24)->displayLabel, QStringLiteral("Aol here"));
}

namespace {

// True only if the file opened and took all the bytes. The QFile closes when the function returns,
// so the caller can load the file straight away.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void tst_EngineCatalogue::userFileWinsEntryByEntry()
{
    QTemporaryDir program;
    QTemporaryDir user;
    QVERIFY(program.isValid() && user.isValid());
    // The program's file changes two engines and two IndexNow endpoints; the user's file below
    // touches one of each. Whatever the user leaves out has to come from here.
    const QByteArray programFile =
        R"({"engines": {"Aol": {"label": "Aol of the program"},)"
        R"( "MSN": {"label": "MSN of the program"}},)"
        R"( "indexnow": {"local": {"label": "Local", "endpoint": "http://127.0.0.1:1/a"},)"
        R"( "bing": {"label": "Bing here"}}})";
    const QByteArray userFile = R"({"engines": {"MSN": {"label": "MSN of the user"}},)"
                                R"( "indexnow": {"local": {"endpoint": "http://127.0.0.1:2/b"}}})";
    QVERIFY(writeFile(program.filePath(QStringLiteral("engines.json")), programFile));
    QVERIFY(writeFile(user.filePath(QStringLiteral("engines.json")), userFile));

    // Without a file of the user's, the program's alone.
    QTemporaryDir none;
    // An empty folder stands for a user who has no file, which is not an error.
    auto loaded = EngineCatalogue::loadForUser(program.path(), none.path());
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QCOMPARE(loaded.catalogue.FindByLabel(QStringLiteral("MSN of the program")) != nullptr, true);

    loaded = EngineCatalogue::loadForUser(program.path(), user.path());
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QVERIFY(loaded.catalogue.FindByLabel(QStringLiteral("Aol of the program")));
    QVERIFY(loaded.catalogue.FindByLabel(QStringLiteral("MSN of the user")));
    QVERIFY(!loaded.catalogue.FindByLabel(QStringLiteral("MSN of the program")));
    // Taken after the last load, because the pointer leads into loaded and would not survive
    // another assignment to it.
    const IndexNowEndpoint *local = loaded.indexNow.byId(QStringLiteral("local"));
    QVERIFY(local);
    // Member by member: the user's address, the program's label.
    QCOMPARE(local->label, QStringLiteral("Local"));
    QCOMPARE(local->endpoint, QUrl(QStringLiteral("http://127.0.0.1:2/b")));
    QCOMPARE(loaded.indexNow.byId(QStringLiteral("bing"))->label, QStringLiteral("Bing here"));
}

void tst_EngineCatalogue::brokenFileOfEitherGivesBuiltIn_data()
{
    QTest::addColumn<QByteArray>("programFile");
    QTest::addColumn<QByteArray>("userFile");
    QTest::addColumn<bool>("userIsNamed"); // else the program's file is
    QTest::addColumn<QString>("fault");
    // Every row pairs this faultless file with a broken one, so the test also shows that the good
    // file is not applied alone.
    const QByteArray good(R"({"engines": {"Aol": {"label": "Aol here"}}})");
    QTest::newRow("the user's is no JSON") << good << QByteArray("{") << true << "not valid JSON";
    QTest::newRow("the user's names no engine")
        << good << QByteArray(R"({"engines": {"Nope": {}}})") << true << "unknown engine \"Nope\"";
    // An empty array is valid JSON but not an object, so this reaches a later check than the row
    // with a syntax error.
    QTest::newRow("the program's is broken, the user's fine")
        << QByteArray("[]") << good << false << "must hold an object";
}

void tst_EngineCatalogue::brokenFileOfEitherGivesBuiltIn()
{
    QFETCH(QByteArray, programFile);
    QFETCH(QByteArray, userFile);
    QFETCH(bool, userIsNamed);
    QFETCH(QString, fault);
    QTemporaryDir program;
    QTemporaryDir user;
    QVERIFY(writeFile(program.filePath(QStringLiteral("engines.json")), programFile));
    QVERIFY(writeFile(user.filePath(QStringLiteral("engines.json")), userFile));

    const auto loaded = EngineCatalogue::loadForUser(program.path(), user.path());
    // The window says so and goes on with the table it was built with.
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());
    // The endpoints return to their built-in state together with the engines.
    QCOMPARE(loaded.indexNow.entries(), IndexNowEndpoints::builtIn().entries());
    // Both folders hold a file of the same name, so the message must begin with the full path of
    // the faulty one.
    const QString named = (userIsNamed ? user : program).filePath(QStringLiteral("engines.json"));
    QVERIFY2(loaded.error.startsWith(named + QStringLiteral(": ")), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(fault), qPrintable(loaded.error));
}

// What cannot be an engine table is refused at once and the built-in table used: a FIFO would
// block start-up for good, /dev/zero would fill the memory.
void tst_EngineCatalogue::specialFiles_data()
{
    // Either one of the words fifo and large, or the target of a link to create.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to /dev/zero") << "/dev/zero"
                                       << "not a regular file";
    QTest::newRow("over 1 MiB") << "large"
                                << "1024 KiB";
}

void tst_EngineCatalogue::specialFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, mentions);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("engines.json"));
    if (kind == u"fifo") {
        // The C function needs the path in the encoding of the file system, and returns 0 on
        // success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"large") {
        // Valid JSON that changes a label, one byte past the limit.
        const QByteArray json = R"({"engines": {"Aol": {"label": "Aol here"}}})";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Spaces after the closing brace are allowed in JSON, so nothing but the size can be the
        // reason for refusal. The total is 1048577 bytes whatever the length of the text before
        // them.
        file.write(json + QByteArray(1024 * 1024 + 1 - json.size(), ' '));
    } else {
        // Here engines.json is a link, so the check has to look at what the link leads to.
        QVERIFY(QFile::link(kind, path));
    }

    const auto loaded = EngineCatalogue::loadFromFolder(folder.path());
    QVERIFY2(loaded.error.contains(path), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(mentions), qPrintable(loaded.error));
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());
}

QTEST_APPLESS_MAIN(tst_EngineCatalogue)
#include "tst_enginecatalogue.moc"
