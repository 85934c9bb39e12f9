/*
 * Pins down the table of IndexNow engines: what is built in, which addresses count as endpoints,
 * how a user's JSON is merged over the table, and when two addresses mean one engine. The merge is
 * driven through EngineCatalogue, whose Loaded result carries the classic engines, the IndexNow
 * endpoints and an error text together. Its central rule is all or nothing: one faulty entry puts
 * both tables back to their built-in state and fills the error. Tests with a `_data` partner run
 * once per row of it, and the others build their own input, so no test depends on another.
 */
#include "indexnow/IndexNowEndpoints.h"
#include "submission/EngineCatalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_IndexNowEndpoints : public QObject
{
    Q_OBJECT

private slots:
    void builtInEndpoints();
    void endpointCheck_data();
    void endpointCheck();
    void overrideAndAddition();
    void fileWithOnlyIndexNow();
    void faultyEntriesKeepBuiltIn_data();
    void faultyEntriesKeepBuiltIn();
    void loadFromFolderHandsThemOver();
    void oneEngineWrittenTwoWays_data();
    void oneEngineWrittenTwoWays();
};

void tst_IndexNowEndpoints::builtInEndpoints()
{
    const QList<IndexNowEndpoint> &entries = IndexNowEndpoints::builtIn().entries();
    // The order counts as well as the content, since entries are compared index by index.
    // "default" has to stay first, because other tests reach it through `entries().first()`.
    const QList<std::pair<QString, QString>> expected = {
        { "default", "https://api.indexnow.org/indexnow" },
        { "bing", "https://www.bing.com/indexnow" },
        { "yandex", "https://yandex.com/indexnow" },
        { "naver", "https://searchadvisor.naver.com/indexnow" },
        { "seznam", "https://search.seznam.cz/indexnow" },
        { "yep", "https://indexnow.yep.com/indexnow" },
    };
    // Compared before the loop: a failed QCOMPARE returns from the test, so `entries[i]` is not
    // read past the end of a shorter table.
    QCOMPARE(entries.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(entries[i].id, expected[i].first);
        QCOMPARE(entries[i].endpoint.toString(), expected[i].second);
        QVERIFY(!entries[i].label.isEmpty());
    }
    QCOMPARE(entries.first().label, QStringLiteral("api.indexnow.org"));
    // Compares pointers, not values: byId must hand back the address of the table's own element,
    // here index 1, and not that of a copy.
    QCOMPARE(IndexNowEndpoints::builtIn().byId("bing"), &entries[1]);
    // Ids match by letter case, and an unknown id gives a null pointer. Callers therefore have to
    // test the result before they use it.
    QVERIFY(!IndexNowEndpoints::builtIn().byId("Bing"));
    // What the catalogue hands over without a user's file is the same.
    QCOMPARE(EngineCatalogue::Loaded {}.indexNow.entries(), entries);
}

void tst_IndexNowEndpoints::endpointCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("https") << "https://api.indexnow.org/indexnow" << true;
    QTest::newRow("local with port") << "http://127.0.0.1:8080/indexnow" << true;
    // The brackets keep the colons of the IPv6 address apart from the one in front of the port.
    QTest::newRow("IPv6") << "http://[::1]:8080/in" << true;
    QTest::newRow("deep path") << "https://mirror.example/a/b-c/indexnow_v1" << true;
    QTest::newRow("escaped path") << "https://mirror.example/a%20b" << true;
    // 65535 is the highest port a 16-bit number holds; the rows "port 0" and "port 65536" below
    // stand just outside the accepted range of 1 to 65535.
    QTest::newRow("port 65535") << "https://mirror.example:65535/x" << true;

    // A host alone is not an endpoint: the path must hold something beyond the root slash, so this
    // row and the next both fail.
    QTest::newRow("no path") << "https://api.indexnow.org" << false;
    QTest::newRow("root only") << "https://api.indexnow.org/" << false;
    QTest::newRow("query") << "https://api.indexnow.org/indexnow?x=1" << false;
    // A bare question mark is refused although nothing follows it, so testing for a non-empty
    // query would not be enough.
    QTest::newRow("empty query") << "https://api.indexnow.org/indexnow?" << false;
    QTest::newRow("fragment") << "https://api.indexnow.org/indexnow#x" << false;
    QTest::newRow("user") << "https://user@api.indexnow.org/indexnow" << false;
    QTest::newRow("user and password") << "https://u:p@api.indexnow.org/indexnow" << false;
    QTest::newRow("port 0") << "https://api.indexnow.org:0/indexnow" << false;
    QTest::newRow("port 65536") << "https://api.indexnow.org:65536/indexnow" << false;
    QTest::newRow("empty port") << "https://api.indexnow.org:/indexnow" << false;
    QTest::newRow("ftp") << "ftp://api.indexnow.org/indexnow" << false;
    // QUrl turns a scheme into lower case when it parses, so this row can fail only if the check
    // looks at the text as written.
    QTest::newRow("upper-case scheme") << "HTTPS://api.indexnow.org/indexnow" << false;
    QTest::newRow("IPv4 out of range") << "http://256.1.1.1/indexnow" << false;
    // Some address parsers expand 127.1 to 127.0.0.1. Here an IPv4 host needs its four parts
    // written out.
    QTest::newRow("IPv4 short form") << "http://127.1/indexnow" << false;
    QTest::newRow("IPv6 bad digit") << "http://[::g]/indexnow" << false;
    QTest::newRow("IPv6 unclosed") << "http://[::1/indexnow" << false;
    QTest::newRow("label ends with dash") << "https://api-.indexnow.org/indexnow" << false;
    QTest::newRow("empty label") << "https://api..indexnow.org/indexnow" << false;
    QTest::newRow("space in path") << "https://api.indexnow.org/index now" << false;
    // The text must match to its last character; an address read from a file with its line end
    // still attached is refused and not trimmed.
    QTest::newRow("trailing newline") << "https://api.indexnow.org/indexnow\n" << false;
    QTest::newRow("leading space") << " https://api.indexnow.org/indexnow" << false;
    // The C++ literal holds one backslash. Parsers disagree on such text: one that reads the
    // backslash as a slash sees the host api.indexnow.org, another sees what follows the @ sign.
    QTest::newRow("backslash") << "https://api.indexnow.org\\@evil.example/indexnow" << false;
    // A percent sign needs two hexadecimal digits after it; `%20` in the row "escaped path"
    // passes, `%zz` does not.
    QTest::newRow("bad escape") << "https://api.indexnow.org/a%zz" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_IndexNowEndpoints::endpointCheck()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(IndexNowEndpoints::isValidEndpoint(address), valid);
}

void tst_IndexNowEndpoints::overrideAndAddition()
{
    // Three cases in one file: "default" changes its endpoint alone, "bing" its label alone, and
    // "mirror" is new and brings both. The empty "engines" object changes nothing.
    const QByteArray json = R"({"engines": {},
        "indexnow": {"default": {"endpoint": "http://127.0.0.1:5000/indexnow"},
                     "mirror": {"label": "Our mirror", "endpoint": "http://[::1]:5001/in"},
                     "bing": {"label": "Bing"}}})";
    const EngineCatalogue::Loaded loaded = EngineCatalogue::withOverrides(json, "engines.json");
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    const IndexNowEndpoints &endpoints = loaded.indexNow;
    // Six built-in entries and one addition make 7; the two overrides change their entries in
    // place and add none.
    QCOMPARE(endpoints.entries().size(), 7);
    QCOMPARE(endpoints.entries().first().id, QStringLiteral("default"));
    // The label was not in the override, so the built-in one stays: members are merged one by one,
    // not entry for entry.
    QCOMPARE(endpoints.entries().first().label, QStringLiteral("api.indexnow.org"));
    QCOMPARE(endpoints.entries().first().endpoint, QUrl("http://127.0.0.1:5000/indexnow"));
    QCOMPARE(endpoints.byId("bing")->label, QStringLiteral("Bing"));
    QCOMPARE(endpoints.byId("bing")->endpoint, QUrl("https://www.bing.com/indexnow"));
    // New entries go behind the built-in ones, although "mirror" stands between "default" and
    // "bing" in the file.
    QCOMPARE(endpoints.entries().last().id, QStringLiteral("mirror"));
    QCOMPARE(endpoints.entries().last().endpoint, QUrl("http://[::1]:5001/in"));
    // The classic engines are untouched.
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());
}

void tst_IndexNowEndpoints::fileWithOnlyIndexNow()
{
    // "engines" may be left out as long as "indexnow" is there; the last check of this test shows
    // that a file with neither member is an error.
    const EngineCatalogue::Loaded loaded = EngineCatalogue::withOverrides(
        R"({"indexnow": {"yep": {"endpoint": "https://yep.example/indexnow"}}})", "engines.json");
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QCOMPARE(loaded.indexNow.byId("yep")->endpoint, QUrl("https://yep.example/indexnow"));

    // A file with neither is still a mistake.
    QVERIFY(!EngineCatalogue::withOverrides(R"({"other": 1})", "engines.json").error.isEmpty());
}

void tst_IndexNowEndpoints::faultyEntriesKeepBuiltIn_data()
{
    // Holds just the value of the "indexnow" member; the test wraps it into a whole file.
    // "message" is a part of the expected error, not all of it.
    QTest::addColumn<QByteArray>("indexnow");
    QTest::addColumn<QString>("message");

    QTest::newRow("not an object") << QByteArray(R"([])") << R"("indexnow" must be an object)";
    QTest::newRow("entry not an object")
        << QByteArray(R"({"bing": "x"})") << R"(IndexNow endpoint "bing" must be an object)";
    QTest::newRow("query in endpoint")
        << QByteArray(R"({"bing": {"endpoint": "https://www.bing.com/indexnow?a=1"}})")
        << R"(endpoint "https://www.bing.com/indexnow?a=1" of IndexNow endpoint "bing")";
    QTest::newRow("user in endpoint")
        << QByteArray(R"({"default": {"endpoint": "http://me@127.0.0.1:80/in"}})")
        << R"(of IndexNow endpoint "default")";
    QTest::newRow("number for a text") << QByteArray(R"({"bing": {"label": 5}})")
                                       << R"("label" of IndexNow endpoint "bing" must be a text)";
    // The label is a single space, so it is judged after trimming.
    QTest::newRow("empty label") << QByteArray(R"({"bing": {"label": " "}})")
                                 << R"(IndexNow endpoint "bing" has an empty label)";
    QTest::newRow("unknown member") << QByteArray(R"({"bing": {"host": "https://x.example"}})")
                                    << R"(IndexNow endpoint "bing" has an unknown member "host")";
    // An override may leave out members because the built-in entry supplies them. A new id has
    // nothing to fall back on, hence this row and the next.
    QTest::newRow("new without endpoint")
        << QByteArray(R"({"mine": {"label": "Mine"}})")
        << R"(the new IndexNow endpoint "mine" needs a label and an endpoint)";
    QTest::newRow("new without label")
        << QByteArray(R"({"mine": {"endpoint": "https://x.example/in"}})")
        << R"(the new IndexNow endpoint "mine" needs a label and an endpoint)";
    // "yandex.com" is already the label of the built-in yandex entry. Labels must be unique across
    // the merged table, not just within the user's file.
    QTest::newRow("label taken") << QByteArray(R"({"bing": {"label": "yandex.com"}})")
                                 << R"(the label "yandex.com" is given to two IndexNow endpoints)";
}

void tst_IndexNowEndpoints::faultyEntriesKeepBuiltIn()
{
    QFETCH(QByteArray, indexnow);
    QFETCH(QString, message);

    // The change to Google is valid on purpose: with it the test can tell a full return to the
    // built-in tables from one that drops just the faulty IndexNow part.
    const QByteArray json =
        R"({"engines": {"Google": {"label": "g.example"}}, "indexnow": )" + indexnow + "}";
    const EngineCatalogue::Loaded loaded = EngineCatalogue::withOverrides(json, "my/engines.json");
    // The error opens with the file name exactly as it was passed in, folder included, then a
    // colon and a space.
    QVERIFY2(loaded.error.startsWith(QLatin1String("my/engines.json: ")), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(message), qPrintable(loaded.error));
    // Reported like the other mistakes: the whole built-in table is used.
    QCOMPARE(loaded.indexNow.entries(), IndexNowEndpoints::builtIn().entries());
    // The valid label "g.example" is gone too: a mistake under "indexnow" also discards the
    // changes to the classic engines.
    QCOMPARE(loaded.catalogue.entries(), EngineCatalogue::builtIn().entries());
}

void tst_IndexNowEndpoints::loadFromFolderHandsThemOver()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(QDir(folder.path()).filePath(QStringLiteral("engines.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"indexnow": {"default": {"endpoint": "http://127.0.0.1:1234/indexnow"}}})");
    // Closing flushes the buffered bytes to disk; loadFromFolder opens the file on its own and
    // could otherwise find it empty.
    file.close();

    const EngineCatalogue::Loaded loaded = EngineCatalogue::loadFromFolder(folder.path());
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QCOMPARE(loaded.indexNow.entries().first().endpoint, QUrl("http://127.0.0.1:1234/indexnow"));
}

void tst_IndexNowEndpoints::oneEngineWrittenTwoWays_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("final slash") << "https://api.indexnow.org/indexnow"
                                 << "https://api.indexnow.org/indexnow/" << true;
    // 443 is the standard port of https, so writing it out names the same engine as leaving it
    // away.
    QTest::newRow("the scheme's own port") << "https://api.indexnow.org:443/indexnow"
                                           << "https://api.indexnow.org/indexnow" << true;
    QTest::newRow("letter case of the host") << "https://API.IndexNow.org/indexnow"
                                             << "https://api.indexnow.org/indexnow" << true;
    QTest::newRow("another port") << "http://127.0.0.1:8080/indexnow"
                                  << "http://127.0.0.1:8081/indexnow" << false;
    QTest::newRow("another scheme") << "http://api.indexnow.org/indexnow"
                                    << "https://api.indexnow.org/indexnow" << false;
    QTest::newRow("another path") << "https://api.indexnow.org/indexnow"
                                  << "https://api.indexnow.org/indexnow2" << false;
    // Host names ignore letter case but paths do not, so the key may lower the host and must leave
    // the path as it is.
    QTest::newRow("letter case of the path") << "https://api.indexnow.org/IndexNow"
                                             << "https://api.indexnow.org/indexnow" << false;
}

void tst_IndexNowEndpoints::oneEngineWrittenTwoWays()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // The keys themselves are not pinned down, only whether they are equal. Their form can change
    // as long as these pairs keep their answers.
    QCOMPARE(IndexNowEndpoints::engineKey(QUrl(a)) == IndexNowEndpoints::engineKey(QUrl(b)), same);
}

// Needs no window: this main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_IndexNowEndpoints)
#include "tst_indexnowendpoints.moc"
