#include "google/GoogleApi.h"
#include "google/GoogleFailure.h"
#include "google/GoogleInspection.h"
#include "google/GoogleJwt.h"
#include "google/GoogleProperty.h"
#include "google/GoogleSitemapStatus.h"
#include "google/InspectionQuota.h"
#include "google/ServiceAccountKey.h"
#include "support/GoogleStandIn.h"
#include "support/StepClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The pure parts of the Search Console work: addresses, the signed assertion, the key file,
// which property stands for a site, what the answers say, and the quota arithmetic.
class tst_GoogleLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void addressRule_data();
    void addressRule();
    void pathsEncodeEachSegmentWhole();

    void assertionIsSignedRs256WithTheClaims();
    void assertionFromAnotherKeyDoesNotVerify();
    void keyFileFaults_data();
    void keyFileFaults();
    void keyFileOverLimitIsNotRead();

    void propertyChoice_data();
    void propertyChoice();

    void sitemapStatusReadsStringsNumbersAndGaps();
    void inspectionWords_data();
    void inspectionWords();

    void minuteLimitPacesTheSends();
    void quotaDayFollowsPacificTime_data();
    void quotaDayFollowsPacificTime();

    void failureWords_data();
    void failureWords();

private:
    TestServiceAccount m_account;
};

void tst_GoogleLogic::initTestCase()
{
    m_account = TestServiceAccount::make();
    QVERIFY(m_account.privateKeyPem.startsWith("-----BEGIN PRIVATE KEY-----"));
}

void tst_GoogleLogic::addressRule_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://oauth2.googleapis.com/token" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/token" << true;
    QTest::newRow("http loopback 127/8") << "http://127.3.2.1/token" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:9000/" << true;
    QTest::newRow("http elsewhere") << "http://oauth2.googleapis.com/token" << false;
    QTest::newRow("http private network") << "http://192.168.1.2/token" << false;
    QTest::newRow("http localhost by name") << "http://localhost/token" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/token" << false;
    QTest::newRow("user info") << "https://user:pw@oauth2.googleapis.com/token" << false;
    QTest::newRow("no host") << "https:///token" << false;
}

void tst_GoogleLogic::addressRule()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    const QString refused = GoogleApi::checkAddress(QUrl(address), QStringLiteral("token_uri"));
    QCOMPARE(refused.isEmpty(), allowed);
    if (!allowed) {
        QVERIFY2(refused.startsWith(QLatin1String("token_uri")), qPrintable(refused));
        QVERIFY(!refused.contains(QLatin1String(":pw@")));
    }
}

void tst_GoogleLogic::pathsEncodeEachSegmentWhole()
{
    const QUrl base(QStringLiteral("https://searchconsole.googleapis.com/"));
    QCOMPARE(GoogleApi::sitemapUrl(base, QStringLiteral("https://www.example.org/"),
                                   QStringLiteral("https://www.example.org/sitemap.xml?a=1&b=2"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://searchconsole.googleapis.com/webmasters/v3/sites/"
                            "https%3A%2F%2Fwww.example.org%2F/sitemaps/"
                            "https%3A%2F%2Fwww.example.org%2Fsitemap.xml%3Fa%3D1%26b%3D2"));
    QCOMPARE(GoogleApi::sitemapsUrl(base, QStringLiteral("sc-domain:example.org"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://searchconsole.googleapis.com/webmasters/v3/sites/"
                            "sc-domain%3Aexample.org/sitemaps"));
    QCOMPARE(GoogleApi::inspectUrl(QUrl(QStringLiteral("http://127.0.0.1:5/api")))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:5/api/v1/urlInspection/index:inspect"));
}

void tst_GoogleLogic::assertionIsSignedRs256WithTheClaims()
{
    const ServiceAccountKey::Loaded loaded = ServiceAccountKey::parse(
        m_account.keyFile(QUrl(QStringLiteral("https://oauth2.googleapis.com/token"))),
        QStringLiteral("key.json"));
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QString error;
    const QByteArray jwt =
        GoogleJwt::assertion(loaded.key, QLatin1String(GoogleApi::kScope), 1'700'000'000, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(GoogleStandIn::verifyRs256(jwt, m_account.publicKeyPem));

    const QList<QByteArray> parts = jwt.split('.');
    QCOMPARE(parts.size(), 3);
    const auto decoded = [](const QByteArray &part) {
        return QJsonDocument::fromJson(
                   QByteArray::fromBase64(part,
                                          QByteArray::Base64UrlEncoding
                                              | QByteArray::AbortOnBase64DecodingErrors))
            .object();
    };
    QCOMPARE(decoded(parts[0]), (QJsonObject { { "alg", "RS256" }, { "typ", "JWT" } }));
    QCOMPARE(decoded(parts[1]),
             (QJsonObject { { "iss", m_account.email },
                            { "scope", "https://www.googleapis.com/auth/webmasters" },
                            { "aud", "https://oauth2.googleapis.com/token" },
                            { "iat", 1'700'000'000 },
                            { "exp", 1'700'003'600 } }));
    QVERIFY(!jwt.contains('=') && !jwt.contains('+') && !jwt.contains('/'));

    // A changed claim breaks the signature.
    QByteArray forged =
        parts[0] + '.' + GoogleJwt::base64Url(R"({"iss":"other"})") + '.' + parts[2];
    QVERIFY(!GoogleStandIn::verifyRs256(forged, m_account.publicKeyPem));
}

void tst_GoogleLogic::assertionFromAnotherKeyDoesNotVerify()
{
    const TestServiceAccount other = TestServiceAccount::make();
    ServiceAccountKey key =
        ServiceAccountKey::parse(other.keyFile(QUrl(QStringLiteral("https://o.example/t"))),
                                 QStringLiteral("k"))
            .key;
    QString error;
    const QByteArray jwt = GoogleJwt::assertion(key, QStringLiteral("s"), 1, &error);
    QVERIFY(GoogleStandIn::verifyRs256(jwt, other.publicKeyPem));
    QVERIFY(!GoogleStandIn::verifyRs256(jwt, m_account.publicKeyPem));

    key.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
    QVERIFY(GoogleJwt::assertion(key, QStringLiteral("s"), 1, &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("not an RSA key")), qPrintable(error));
}

void tst_GoogleLogic::keyFileFaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("words");
    const QByteArray pem = m_account.privateKeyPem;
    const auto file = [&pem](const QJsonObject &changes) {
        QJsonObject object { { "type", "service_account" },
                             { "client_email", "a@p.iam.gserviceaccount.com" },
                             { "private_key", QString::fromLatin1(pem) },
                             { "token_uri", "https://oauth2.googleapis.com/token" } };
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                object.remove(it.key());
            else
                object.insert(it.key(), it.value());
        }
        return QJsonDocument(object).toJson();
    };
    QTest::newRow("not json") << QByteArray("{\"private_key\": \"-----BEGIN")
                              << "not a JSON key file";
    QTest::newRow("array") << QByteArray("[]") << "not a JSON key file";
    QTest::newRow("user credentials")
        << file({ { "type", "authorized_user" } }) << "not of a service account";
    QTest::newRow("no e-mail") << file({ { "client_email", QJsonValue::Null } })
                               << "lacks client_email";
    QTest::newRow("no key") << file({ { "private_key", QJsonValue::Null } }) << "lacks private_key";
    QTest::newRow("no token_uri") << file({ { "token_uri", QJsonValue::Null } })
                                  << "lacks token_uri";
    QTest::newRow("plain http token_uri")
        << file({ { "token_uri", "http://oauth2.googleapis.com/token" } })
        << "must be an https address";
}

void tst_GoogleLogic::keyFileFaults()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, words);
    const ServiceAccountKey::Loaded loaded =
        ServiceAccountKey::parse(json, QStringLiteral("key.json"));
    QVERIFY2(loaded.error.contains(words), qPrintable(loaded.error));
    QVERIFY(loaded.error.contains(QLatin1String("key.json")));
    // The message never carries the key.
    QVERIFY(!loaded.error.contains(QLatin1String("BEGIN")));
    QVERIFY(!loaded.error.contains(QString::fromLatin1(m_account.privateKeyPem.mid(40, 30))));
}

void tst_GoogleLogic::keyFileOverLimitIsNotRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray json =
        m_account.keyFile(QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));
    json.insert(1, "\"pad\": \"" + QByteArray(ServiceAccountKey::kMaxFileBytes, 'x') + "\",");
    file.write(json);
    file.close();
    const ServiceAccountKey::Loaded loaded = ServiceAccountKey::readFile(path);
    QVERIFY2(loaded.error.contains(QLatin1String("larger than 64 KiB")), qPrintable(loaded.error));

    const ServiceAccountKey::Loaded missing =
        ServiceAccountKey::readFile(dir.filePath(QStringLiteral("none.json")));
    QVERIFY2(missing.error.contains(QLatin1String("does not exist")), qPrintable(missing.error));
}

void tst_GoogleLogic::propertyChoice_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("entries"); // "siteUrl permission"
    QTest::addColumn<bool>("forChange");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("property");
    const int found = int(GooglePropertyChoice::Kind::Found);
    const int restricted = int(GooglePropertyChoice::Kind::Restricted);
    const int none = int(GooglePropertyChoice::Kind::None);

    QTest::newRow("url prefix") << "https://www.example.org"
                                << QStringList { "http://www.example.org/ siteOwner",
                                                 "https://www.example.org/ siteFullUser" }
                                << true << found << "https://www.example.org/";
    QTest::newRow("prefix before domain")
        << "https://www.example.org"
        << QStringList { "sc-domain:example.org siteOwner", "https://www.example.org/ siteOwner" }
        << true << found << "https://www.example.org/";
    QTest::newRow("domain covers the host") << "https://shop.www.example.org"
                                            << QStringList { "sc-domain:example.org siteFullUser",
                                                             "https://www.example.org/ siteOwner" }
                                            << true << found << "sc-domain:example.org";
    QTest::newRow("closest domain first")
        << "https://a.b.example.org"
        << QStringList { "sc-domain:example.org siteOwner", "sc-domain:b.example.org siteOwner" }
        << true << found << "sc-domain:b.example.org";
    QTest::newRow("other scheme is another property")
        << "https://www.example.org" << QStringList { "http://www.example.org/ siteOwner" } << true
        << none << "";
    QTest::newRow("a look-alike domain does not cover")
        << "https://www.badexample.org" << QStringList { "sc-domain:example.org siteOwner" } << true
        << none << "";
    QTest::newRow("port counts") << "https://www.example.org:8443"
                                 << QStringList { "https://www.example.org/ siteOwner" } << true
                                 << none << "";
    QTest::newRow("restricted cannot submit")
        << "https://www.example.org"
        << QStringList { "https://www.example.org/ siteRestrictedUser" } << true << restricted
        << "https://www.example.org/";
    QTest::newRow("restricted may read")
        << "https://www.example.org"
        << QStringList { "https://www.example.org/ siteRestrictedUser" } << false << found
        << "https://www.example.org/";
    QTest::newRow("full domain beats restricted prefix")
        << "https://www.example.org"
        << QStringList { "https://www.example.org/ siteRestrictedUser",
                         "sc-domain:example.org siteOwner" }
        << true << found << "sc-domain:example.org";
    QTest::newRow("unverified reads nothing")
        << "https://www.example.org"
        << QStringList { "https://www.example.org/ siteUnverifiedUser" } << false << restricted
        << "https://www.example.org/";
    QTest::newRow("host in any case")
        << "https://WWW.Example.org" << QStringList { "https://www.example.org/ siteOwner" } << true
        << found << "https://www.example.org/";
}

void tst_GoogleLogic::propertyChoice()
{
    QFETCH(QString, site);
    QFETCH(QStringList, entries);
    QFETCH(bool, forChange);
    QFETCH(int, kind);
    QFETCH(QString, property);
    QJsonArray array;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        array.append(QJsonObject { { "siteUrl", parts[0] }, { "permissionLevel", parts[1] } });
    }
    QString error;
    const QList<GoogleSiteEntry> sites = GoogleProperty::parseSites(
        QJsonDocument(QJsonObject { { "siteEntry", array } }).toJson(), &error);
    QVERIFY(error.isEmpty());
    const GooglePropertyChoice choice = GoogleProperty::choose(QUrl(site), sites, forChange);
    QCOMPARE(int(choice.kind), kind);
    QCOMPARE(choice.property.siteUrl, property);
}

void tst_GoogleLogic::sitemapStatusReadsStringsNumbersAndGaps()
{
    const QByteArray json = R"({"sitemap": [
        {"path": "https://www.example.org/sitemap.xml", "lastSubmitted": "2026-12-01T10:00:00.123Z",
         "isPending": false, "isSitemapsIndex": true, "type": "SITEMAP",
         "lastDownloaded": "2026-12-02T08:30:00Z", "warnings": "3", "errors": 0,
         "contents": [{"type": "WEB", "submitted": "120", "indexed": "0"},
                      {"type": "image", "submitted": 30}]},
        {"path": "https://www.example.org/news.xml", "lastSubmitted": "2026-12-03T00:00:00Z",
         "isPending": true},
        {"lastSubmitted": "2026-12-03T00:00:00Z"}
    ]})";
    QString error;
    const QList<GoogleSitemapStatus> list = GoogleSitemapStatus::parseList(json, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(list.size(), 2); // an entry without a path is no sitemap
    const GoogleSitemapStatus &first = list[0];
    QCOMPARE(first.lastSubmitted, QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0, 123), Qt::UTC));
    QCOMPARE(first.lastDownloaded, QDateTime(QDate(2026, 12, 2), QTime(8, 30), Qt::UTC));
    QVERIFY(first.isSitemapsIndex);
    QCOMPARE(first.warnings, std::optional<qint64>(3));
    QCOMPARE(first.errors, std::optional<qint64>(0));
    QCOMPARE(first.contents.size(), 2);
    QCOMPARE(first.contents[0].type, QStringLiteral("web"));
    QCOMPARE(first.submittedTotal(), std::optional<qint64>(150));

    const GoogleSitemapStatus &second = list[1];
    QVERIFY(second.isPending);
    QVERIFY(!second.lastDownloaded.isValid());
    QVERIFY(!second.errors.has_value());
    QVERIFY(!second.submittedTotal().has_value());

    QVERIFY(GoogleSitemapStatus::parseList("{}", &error).isEmpty());
    QVERIFY(error.isEmpty());
    QVERIFY(GoogleSitemapStatus::parseList("<html>", &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(GoogleSitemapStatus::count(QJsonValue(QStringLiteral("-4"))), std::nullopt);
    QCOMPARE(GoogleSitemapStatus::count(QJsonValue(QStringLiteral("x"))), std::nullopt);
}

void tst_GoogleLogic::inspectionWords_data()
{
    QTest::addColumn<QByteArray>("indexStatus");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("pass") << QByteArray(
        R"({"verdict":"PASS","coverageState":"Submitted and indexed",
        "robotsTxtState":"ALLOWED","indexingState":"INDEXING_ALLOWED","pageFetchState":"SUCCESSFUL",
        "googleCanonical":"https://www.example.org/a"})")
                          << "On Google" << QStringList() << "";
    QTest::newRow("neutral noindex")
        << QByteArray(R"({"verdict":"NEUTRAL",
        "coverageState":"Excluded by 'noindex' tag","indexingState":"BLOCKED_BY_META_TAG",
        "robotsTxtState":"ALLOWED","pageFetchState":"SUCCESSFUL"})")
        << "Not on Google" << QStringList { "a noindex meta tag keeps it off Google" } << "";
    QTest::newRow("fail robots and 404")
        << QByteArray(R"({"verdict":"fail",
        "robotsTxtState":"DISALLOWED","pageFetchState":"NOT_FOUND"})")
        << "Error" << QStringList { "robots.txt blocks Google", "the page was not found (404)" }
        << "";
    QTest::newRow("other canonical")
        << QByteArray(R"({"verdict":"NEUTRAL",
        "coverageState":"Duplicate, Google chose different canonical than user",
        "googleCanonical":"https://www.example.org/b"})")
        << "Not on Google" << QStringList() << "https://www.example.org/b";
    QTest::newRow("missing") << QByteArray("{}") << "Unknown" << QStringList() << "";
}

void tst_GoogleLogic::inspectionWords()
{
    QFETCH(QByteArray, indexStatus);
    QFETCH(QString, verdict);
    QFETCH(QStringList, blocks);
    QFETCH(QString, canonical);
    const QByteArray json =
        R"({"inspectionResult":{"inspectionResultLink":"https://search.google.com/x","indexStatusResult":)"
        + indexStatus + "}}";
    QString error;
    const GoogleInspection inspection =
        GoogleInspection::parse(QStringLiteral("https://www.example.org/a"), json, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(inspection.verdictWords(), verdict);
    QCOMPARE(inspection.blocks(), blocks);
    QCOMPARE(inspection.otherCanonical(), canonical);

    GoogleInspection::parse(QStringLiteral("https://www.example.org/a"), "{}", &error);
    QVERIFY(!error.isEmpty());
}

void tst_GoogleLogic::minuteLimitPacesTheSends()
{
    StepClock clock(0xFFFF'0000u); // across the wrap of the tick count
    InspectionQuota quota(clock);
    for (int i = 0; i < InspectionQuota::kPerMinute; ++i) {
        QCOMPARE(quota.waitMs(), 0u);
        quota.sent();
        clock.advance(10);
    }
    // 600 sends in the last 6 s: the first leaves the minute 54 s from now.
    QCOMPARE(quota.waitMs(), 60'000u - 6'000u);
    clock.advance(54'000 - 1);
    QCOMPARE(quota.waitMs(), 1u);
    clock.advance(1);
    QCOMPARE(quota.waitMs(), 0u);
    quota.sent();
    QCOMPARE(quota.waitMs(), 10u); // the second send leaves next

    QCOMPARE(InspectionQuota::leftToday(0), 2000);
    QCOMPARE(InspectionQuota::leftToday(1999), 1);
    QCOMPARE(InspectionQuota::leftToday(2300), 0);
}

void tst_GoogleLogic::quotaDayFollowsPacificTime_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QDate>("day");
    QTest::newRow("winter before 8:00 UTC")
        << QDateTime(QDate(2026, 12, 15), QTime(7, 59), Qt::UTC) << QDate(2026, 12, 14);
    QTest::newRow("winter at 8:00 UTC")
        << QDateTime(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC) << QDate(2026, 12, 15);
    QTest::newRow("summer at 7:00 UTC")
        << QDateTime(QDate(2026, 7, 1), QTime(7, 0), Qt::UTC) << QDate(2026, 7, 1);
}

void tst_GoogleLogic::quotaDayFollowsPacificTime()
{
    QFETCH(QDateTime, utc);
    QFETCH(QDate, day);
    QCOMPARE(InspectionQuota::quotaDay(utc), day);
}

void tst_GoogleLogic::failureWords_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("words");
    const int refused = int(GoogleFailure::Kind::Refused);
    const int later = int(GoogleFailure::Kind::Later);
    const int rejected = int(GoogleFailure::Kind::Rejected);

    QTest::newRow("bad signature")
        << true << 400
        << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})")
        << refused
        << "Google refused the service account's key: Invalid JWT Signature. The key may have been "
           "deleted or replaced.";
    QTest::newRow("clock skew")
        << true << 400
        << QByteArray(
               R"({"error":"invalid_grant","error_description":"Invalid JWT: Token must be a short-lived token (60 minutes) and in a reasonable timeframe. Check your iat and exp values in the JWT claim."})")
        << refused << "this computer's clock is off";
    QTest::newRow("token 503") << true << 503 << QByteArray("oops") << later << "try again later";
    QTest::newRow("401")
        << false << 401
        << QByteArray(
               R"({"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})")
        << refused << "Google did not accept the sign-in of a@p.iam.gserviceaccount.com";
    QTest::newRow("no permission")
        << false << 403
        << QByteArray(
               R"({"error":{"code":403,"message":"User does not have sufficient permission for site 'https://www.example.org/'.","status":"PERMISSION_DENIED"}})")
        << refused
        << "a@p.iam.gserviceaccount.com may not act for https://www.example.org/: in Search "
           "Console open the property, Settings, Users and permissions, and add it as a Full user.";
    QTest::newRow("api not enabled")
        << false << 403
        << QByteArray(
               R"({"error":{"code":403,"message":"Google Search Console API has not been used in project 123 before or it is disabled.","status":"PERMISSION_DENIED","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"SERVICE_DISABLED"}]}})")
        << refused << "not enabled in the Google Cloud project my-project";
    QTest::newRow("scopes")
        << false << 403
        << QByteArray(
               R"({"error":{"code":403,"message":"Request had insufficient authentication scopes.","status":"PERMISSION_DENIED","details":[{"reason":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}]}})")
        << refused << "lacks the scope https://www.googleapis.com/auth/webmasters";
    QTest::newRow("429")
        << false << 429
        << QByteArray(
               R"({"error":{"code":429,"message":"Quota exceeded","status":"RESOURCE_EXHAUSTED"}})")
        << later << "quota for https://www.example.org/ is used up";
    QTest::newRow("500") << false << 500 << QByteArray() << later << "try again later";
    QTest::newRow("400 outside text on one line")
        << false << 400
        << QByteArray("{\"error\":{\"code\":400,\"message\":\"URL\\nnot in "
                      "property\",\"status\":\"INVALID_ARGUMENT\"}}")
        << rejected << "HTTP 400: URL not in property";
}

void tst_GoogleLogic::failureWords()
{
    QFETCH(bool, token);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, words);
    const QString account = QStringLiteral("a@p.iam.gserviceaccount.com");
    const GoogleFailure failure = token
        ? GoogleFailure::fromToken(status, body, account)
        : GoogleFailure::fromApi(status, body, account, QStringLiteral("https://www.example.org/"),
                                 QStringLiteral("my-project"));
    QCOMPARE(int(failure.kind), kind);
    QVERIFY2(failure.text.contains(words), qPrintable(failure.text));
    QVERIFY(!failure.text.contains(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_GoogleLogic)
#include "tst_googlelogic.moc"
