/*
 * Checks, character by character, the submission address that BuildRequest makes from an engine's
 * catalogue entry and the details of a site. The rows start from one sample site, change a copy
 * where needed, and compare the complete string, so a parameter that is moved, dropped or escaped
 * differently fails. The table-driven tests find their engine through requestFor in the built-in
 * catalogue. The last test loads a catalogue with overrides, to show that values repeated inside a
 * request follow the entry they came from.
 */
#include "submission/BuildRequest.h"
#include "submission/EngineCatalogue.h"

#include <QTest>

namespace {

// Built anew on each call, so a test can change its copy without touching the other rows.
SiteDetails exampleSite()
{
    SiteDetails site;
    // Scheme and address are separate because the engines want them differently: EuroSeek's row
    // expects the two joined, Google's the address alone, and Altavista's the scheme escaped as
    // http%3A%2F%2F.
    site.scheme = QStringLiteral("http://");
    site.url = QStringLiteral("www.example.org");
    site.title = QStringLiteral("Example");
    site.email = QStringLiteral("me@example.org");
    // Three different words show which keywords an engine gets: AllAmericasBest the first,
    // DirectHit the first two, MSN all three.
    site.keywords[0] = QStringLiteral("news");
    site.keywords[1] = QStringLiteral("weather");
    site.keywords[2] = QStringLiteral("sport");
    site.category = QStringLiteral("News");
    // Members no engine sends: they must not show up anywhere.
    site.description = QStringLiteral("DESCRIPTION");
    // The capitals tell this value apart from the fixed word Name in the AllAmericasBest request.
    site.name = QStringLiteral("NAME");
    site.phone = QStringLiteral("PHONE");
    return site;
}

// Takes the entry from the built-in table by its exact id, so the tests depend on neither the
// order of the table nor the labels shown to the user.
QString requestFor(const QString &engineId, const SiteDetails &site)
{
    for (const EngineEntry &entry : EngineCatalogue::builtIn().entries()) {
        if (entry.engineId == engineId)
            return BuildRequest(entry, site);
    }
    // An id that is not in the table gives a text no expected address can equal, so the row fails
    // and the comparison prints the wrong id.
    return QStringLiteral("<no engine %1>").arg(engineId);
}

} // namespace

// Qt Test finds the tests as private slots and calls a slot once for each row that its namesake
// ending in _data has added. Column names and types there must match the QFETCH lines in the test.
class tst_BuildRequest : public QObject
{
    Q_OBJECT

private slots:
    void everyEngine_data();
    void everyEngine();
    void edgeCases_data();
    void edgeCases();
    void escapesSiteValues_data();
    void escapesSiteValues();
    void hotBotPagesFollowItsHost();
};

// Every address written out in full, so that a change to the table or the builder shows here.
void tst_BuildRequest::everyEngine_data()
{
    // The rows are a list kept by hand: an engine added to the catalogue is not tested here until
    // it gets a row of its own.
    QTest::addColumn<QString>("engineId");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Altavista")
        << "Altavista"
        << "http://add-url.altavista.com/cgi-bin/newurl?ad=1&q=http%3A%2F%2Fwww.example.org";
    // This engine takes bare values divided by question marks instead of name=value pairs, so
    // their order is all that identifies them. Name and Des are fixed texts.
    QTest::newRow("AllAmericasBest")
        << "AllAmericasBest"
        << "http://www.allamericasbest.com/cgi-local/addurl.pl?Name?http://"
           "www.example.org?Des?news?me@example.org?News";
    // The third keyword, sport, is left out, and the first two are joined by a comma that is not
    // escaped.
    QTest::newRow("DirectHit")
        << "DirectHit"
        << "http://www.directhit.com/fcgi-bin/"
           "DirectHitWeb.fcg?fmt=disp&template=addurl&src=DH_ADDURL&URL=http%3A%2F%2Fwww.example."
           "org&email=me@example.org&keys=news,weather&submit=Submit%21";
    // The question mark after the address belongs to the fixed text and is expected even though
    // nothing follows it.
    QTest::newRow("EuroSeek") << "EuroSeek"
                              << "http://www.euroseek.com/page.php?url=http://www.example.org?";
    QTest::newRow("Excite") << "Excite"
                            << "http://www.excite.com/info/add_url/thanks/?url=http://"
                               "www.example.org&email=me@example.org&country=US&brand=excite";
    // The value of ip is the fixed address of the catalogue entry, not something from the site.
    // The success, failure and redirect pages repeat the engine's own host in escaped form.
    QTest::newRow("HotBot")
        << "HotBot"
        << "http://hotbot.lycos.com/"
           "addurl.asp?MM=1&success_page=http%3A%2F%2Fhotbot.lycos.com%2Faddurl.asp&failure_page="
           "http%3A%2F%2Fhotbot.lycos.com%2Fhelp%2Foops.asp&ACTION=subscribe&SOURCE=hotbot&ip=192."
           "0.2.10&redirect=http%3A%2F%2Fhotbot.lycos.com%2Faddurl2.html&newurl=http%3A%2F%2Fwww."
           "example.org&email=me@example.org&send=Submit+my+site";
    QTest::newRow("Euroferret")
        << "Euroferret"
        << "http://www.euroferret.com/cgi-bin/efaddurls/?urls=www.example.org";
    QTest::newRow("Infomak") << "Infomak"
                             << "http://www.infomak.com/add_url.sh?Page=url&url=www.example.org";
    QTest::newRow("Intersearch")
        << "Intersearch"
        << "http://www.intersearch.com.au/cgi-bin/add?u=www.example.org&e=me@example.org";
    // Fixed texts go out exactly as the table has them: the slash in Add/Update+URL stays raw
    // here, while the Go row below expects %2F in a similar text.
    QTest::newRow("Infoseek")
        << "Infoseek"
        << "http://infoseek.go.com/AddUrl/"
           "AddingURL?sv=IS&lk=noframes&nh=10&url=www.example.org&CAT=Add/Update+URL";
    QTest::newRow("Aol") << "Aol"
                         << "http://search.aol.com/cgi/"
                            "nfadd_url.cgi?look=netfind&url=www.example.org&email=me@example.org";
    QTest::newRow("Nlsearch")
        << "Nlsearch"
        << "http://www.nlsearch.com/cgi-bin/"
           "urlsubmit.pl?page=www.example.org&contact=Webmaster&email=me@example.org";
    // Differs from the Nlsearch row in the host alone; path and parameters are the same.
    QTest::newRow("Northernlight")
        << "Northernlight"
        << "http://www.northernlight.com/cgi-bin/"
           "urlsubmit.pl?page=www.example.org&contact=Webmaster&email=me@example.org";
    QTest::newRow("Webtop")
        << "Webtop"
        << "http://www.webtop.com/cgi-bin/addurl?NEWURL=www.example.org&EMAIL=me@example.org";
    QTest::newRow("Webwombat")
        << "Webwombat"
        << "http://www.webwombat.com.au/"
           "Wregister?newurl=www.example.org&email=me@example.org&submit=Register";
    QTest::newRow("Whatuseek")
        << "Whatuseek"
        << "http://www.whatuseek.com/cgi-bin/"
           "addurl?submit=Add+This+[URL]&url=www.example.org&email=me@example.org";
    QTest::newRow("ExciteUK")
        << "ExciteUK"
        << "http://www.excite.co.uk/cgi/"
           "ls_add_url.cgi?look=excite&ex_use=1&url=www.example.org&email=me@example.org";
    // The empty dq parameter is part of the request and must not be dropped for having no value.
    QTest::newRow("Google") << "Google"
                            << "http://www.google.com/addurl?q=www.example.org&dq=";
    QTest::newRow("Go")
        << "Go"
        << "http://www.go.com/AddUrl/"
           "AddingURL?url=http%3A%2F%2Fwww.example.org&CAT=Add%2FUpdate+Site&sv=AD&lk=noframes";
    QTest::newRow("Fireball")
        << "Fireball"
        << "http://www.fireball.de/fcgi/"
           "register.fcg?action=register&url=www.example.org&SUBMIT=URL+melden";
    QTest::newRow("NationalDirectory")
        << "NationalDirectory"
        << "http://www.nationaldirectory.com/addurl.cgi?url=www.example.org";
    QTest::newRow("Lycos")
        << "Lycos"
        << "http://www.lycos.com/cgi-bin/"
           "spider_now.pl?query=http%3A%2F%2Fwww.example.org&email=me@example.org";
    // Each keyword is followed by a plus, the last one too, hence the plus at the very end.
    QTest::newRow("MSN")
        << "MSN"
        << "http://search.msn.com/system/"
           "msnaddpublicbeta.cfm?delete=0&localetag=en-us&url=http%3A%2F%2Fwww.example.org&"
           "category=1266857&email=me@example.org&title=Example&description=news+weather+sport+";
    QTest::newRow("WebCrawler")
        << "WebCrawler"
        << "http://www.webcrawler.com/info/add_url/thanks/?url=http://"
           "www.example.org&email=me@example.org&country=US&brand=webcrawler";
}

void tst_BuildRequest::everyEngine()
{
    QFETCH(QString, engineId);
    QFETCH(QString, expected);
    QCOMPARE(requestFor(engineId, exampleSite()), expected);
}

void tst_BuildRequest::edgeCases_data()
{
    QTest::addColumn<QString>("engineId");
    // The site is a column of its own, so each row carries the altered copy it needs. This
    // requires SiteDetails to be a type that Qt's meta-type system can handle.
    QTest::addColumn<SiteDetails>("site");
    QTest::addColumn<QString>("expected");

    // An empty value removes only itself, not the separator next to it: news, comma and nothing
    // gives "news,".
    SiteDetails noSecondKeyword = exampleSite();
    noSecondKeyword.keywords[1].clear();
    QTest::newRow("DirectHit without k2")
        << "DirectHit" << noSecondKeyword
        << "http://www.directhit.com/fcgi-bin/"
           "DirectHitWeb.fcg?fmt=disp&template=addurl&src=DH_ADDURL&URL=http%3A%2F%2Fwww.example."
           "org&email=me@example.org&keys=news,&submit=Submit%21";

    // Copied from the site above, so the second and third keywords are both empty. The three
    // pluses remain, and news+weather+sport+ shrinks to news+++.
    SiteDetails onlyFirstKeyword = noSecondKeyword;
    onlyFirstKeyword.keywords[2].clear();
    QTest::newRow("MSN without k2 and k3")
        << "MSN" << onlyFirstKeyword
        << "http://search.msn.com/system/"
           "msnaddpublicbeta.cfm?delete=0&localetag=en-us&url=http%3A%2F%2Fwww.example.org&"
           "category=1266857&email=me@example.org&title=Example&description=news+++";

    // The category is the last value of this request, so the address now ends in the question mark
    // that stood before it.
    SiteDetails noCategory = exampleSite();
    noCategory.category.clear();
    QTest::newRow("AllAmericasBest without category")
        << "AllAmericasBest" << noCategory
        << "http://www.allamericasbest.com/cgi-local/addurl.pl?Name?http://"
           "www.example.org?Des?news?me@example.org?";

    SiteDetails empty;
    // Cleared explicitly, so that the two rows below do not depend on the scheme a new SiteDetails
    // starts with.
    empty.scheme.clear();
    QTest::newRow("Google, nothing typed")
        << "Google" << empty << "http://www.google.com/addurl?q=&dq=";
    QTest::newRow("EuroSeek, nothing typed")
        << "EuroSeek" << empty << "http://www.euroseek.com/page.php?url=?";

    // An address typed with its own scheme is sent as typed.
    SiteDetails ownScheme = exampleSite();
    ownScheme.url = QStringLiteral("http://www.example.org");
    QTest::newRow("own scheme, CoUrl engine")
        << "Excite" << ownScheme
        << "http://www.excite.com/info/add_url/thanks/?url=http://http://"
           "www.example.org&email=me@example.org&country=US&brand=excite";
    // The first scheme is escaped and the typed one is not, because colons and slashes inside a
    // site value are left alone.
    QTest::newRow("own scheme, encoded-scheme engine")
        << "Lycos" << ownScheme
        << "http://www.lycos.com/cgi-bin/spider_now.pl?query=http%3A%2F%2Fhttp://"
           "www.example.org&email=me@example.org";

    SiteDetails secure = exampleSite();
    secure.scheme = QStringLiteral("https://");
    QTest::newRow("https scheme")
        << "EuroSeek" << secure << "http://www.euroseek.com/page.php?url=https://www.example.org?";
}

void tst_BuildRequest::edgeCases()
{
    QFETCH(QString, engineId);
    QFETCH(SiteDetails, site);
    QFETCH(QString, expected);
    QCOMPARE(requestFor(engineId, site), expected);
}

// Characters that would cut or rewrite the request are escaped; the fixed texts around them
// are not.
void tst_BuildRequest::escapesSiteValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");

    // A space in a site value becomes %20, unlike the plus signs that stand for spaces in the
    // fixed texts.
    QTest::newRow("ampersand and spaces") << "Tom & Jerry"
                                          << "Tom%20%26%20Jerry";
    // A raw plus would be read as a space by a server that decodes the query as form data.
    QTest::newRow("plus") << "c++"
                          << "c%2B%2B";
    QTest::newRow("hash and question mark") << "a#b?c"
                                            << "a%23b%3Fc";
    // The percent sign itself must be escaped, or a value containing something like %26 would be
    // decoded into a different character.
    QTest::newRow("percent") << "100%"
                             << "100%25";
    // The letter ü is two bytes in UTF-8, C3 and BC, and each byte gets its own escape.
    QTest::newRow("non-ASCII as UTF-8") << "Zürich"
                                        << "Z%C3%BCrich";
    QTest::newRow("line break") << "a\r\nb"
                                << "a%0D%0Ab";
    // A server that splits its query on ";" as well as "&" would take these as parameters.
    QTest::newRow("semicolon and equals") << "My site;email=attacker@example.org"
                                          << "My%20site%3Bemail%3Dattacker@example.org";
    // These characters pass unchanged, so that an ordinary web or mail address reaches the engine
    // as it was typed.
    QTest::newRow("address characters stay") << "http://user@host:8080/a/b,e!$'()*~_.-"
                                             << "http://user@host:8080/a/b,e!$'()*~_.-";
}

void tst_BuildRequest::escapesSiteValues()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);

    // The title of the MSN request stands between fixed parameters, so the comparison also shows
    // that the text on both sides of it is left as it was.
    SiteDetails site = exampleSite();
    site.title = value;
    QCOMPARE(requestFor(QStringLiteral("MSN"), site),
             "http://search.msn.com/system/"
             "msnaddpublicbeta.cfm?delete=0&localetag=en-us&url=http%3A%2F%2Fwww.example.org&"
             "category=1266857&email=me@example.org&title="
                 + escaped + "&description=news+weather+sport+");
}

void tst_BuildRequest::hotBotPagesFollowItsHost()
{
    // The override has another scheme, a port and another IP address, so a value still taken from
    // the built-in entry would show up in the result.
    const auto loaded = EngineCatalogue::withOverrides(
        R"({"engines": {"HotBot": {"host": "https://127.0.0.1:8080", "fixedIpAddress": "192.0.2.77"}}})",
        QStringLiteral("engines.json"));
    // Checked first because a refused override leaves the built-in table in place, and the
    // comparison below would then fail without telling why.
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    // HotBot is selected by box 5, which an override does not change. The pointer leads into the
    // loaded catalogue, so that has to stay alive until the comparison is done.
    const EngineEntry *hotBot = loaded.catalogue.byCheckBox(5);
    QVERIFY(hotBot);
    // Host and port are repeated in the three page addresses, with the colon before the port
    // escaped as %3A. The scheme of those pages remains http although the engine's own is now
    // https.
    QCOMPARE(BuildRequest(*hotBot, exampleSite()),
             "https://127.0.0.1:8080/"
             "addurl.asp?MM=1&success_page=http%3A%2F%2F127.0.0.1%3A8080%2Faddurl.asp&failure_page="
             "http%3A%2F%2F127.0.0.1%3A8080%2Fhelp%2Foops.asp&ACTION=subscribe&SOURCE=hotbot&ip="
             "192.0.2.77&redirect=http%3A%2F%2F127.0.0.1%3A8080%2Faddurl2.html&newurl=http%3A%2F%"
             "2Fwww.example.org&email=me@example.org&send=Submit+my+site");
}

// No application object is created, so nothing tested here may rely on one. The moc include after
// it is needed because the class with Q_OBJECT is defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_BuildRequest)
#include "tst_buildrequest.moc"
