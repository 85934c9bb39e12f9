#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A service account made at test time: an RSA key pair from OpenSSL, and the JSON key file that
// Google Cloud would hand out for it.
struct TestServiceAccount
{
    QString email = QStringLiteral("announcer@quorvel-test.iam.gserviceaccount.com");
    QString projectId = QStringLiteral("quorvel-test");
    QByteArray privateKeyPem; // PKCS#8
    QByteArray publicKeyPem;

    static TestServiceAccount make();
    // The key file's JSON with `tokenUri`.
    QByteArray keyFile(const QUrl &tokenUri) const;
};

// A local stand-in for Google's token endpoint and the Search Console API on 127.0.0.1. It checks
// what Google checks: the assertion's RS256 signature with the account's public key, its header
// and claims, the grant type, and the bearer token of every API call; and it answers as Google's
// documentation shows, errors included. It also serves the site's robots.txt, so that the site
// under test can live on the same port.
class GoogleStandIn : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // the raw path and query, as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // One answer given in place of the normal one, for the next call whose path starts with
    // `pathPrefix`.
    struct Override
    {
        QByteArray pathPrefix;
        QByteArray status; // "429 Too Many Requests"
        QByteArray body;
    };

    explicit GoogleStandIn(const TestServiceAccount &account, QObject *parent = nullptr);

    bool listen();
    // "http://127.0.0.1:<port>"
    QUrl base() const;
    QUrl tokenUri() const;
    // The site served here: its URL-prefix property is "http://127.0.0.1:<port>/".
    QString sitePrefix() const;

    // The sites.list answer's entries.
    void setSites(const QJsonArray &siteEntries) { m_sites = siteEntries; }
    void addSite(const QString &siteUrl, const QString &permissionLevel);
    // The raw answer of sitemaps.list.
    void setSitemapsAnswer(const QByteArray &json) { m_sitemapsAnswer = json; }
    // The indexStatusResult for a URL; URLs without one answer NEUTRAL "URL is unknown to Google".
    void setInspection(const QString &url, const QJsonObject &indexStatusResult)
    {
        m_inspections.insert(url, indexStatusResult);
    }
    void setRobots(const QByteArray &robots) { m_robots = robots; }
    void setExpiresIn(int seconds) { m_expiresIn = seconds; }
    // The iat the stand-in takes for "now" is off by this much, as a wrong clock would be.
    void setClockSkewSeconds(qint64 skew) { m_skew = skew; }
    void addOverride(const Override &override) { m_overrides.append(override); }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsTo(const QByteArray &pathPrefix) const;
    int grants() const { return m_grants; } // tokens handed out
    int badSignatures() const { return m_badSignatures; }
    // Every access token and assertion seen, so a test can check none of them leaked.
    const QList<QByteArray> &secretsSeen() const { return m_secrets; }
    // The sitemaps submitted, decoded: property -> feed paths.
    const QList<QPair<QString, QString>> &submitted() const { return m_submitted; }

    // Verifies a JWT's RS256 signature with a PEM public key.
    static bool verifyRs256(const QByteArray &jwt, const QByteArray &publicKeyPem);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                     const QByteArray &type = "application/json; charset=UTF-8");
    QByteArray grant(const Request &request, QByteArray *status);
    bool mayAct(const QString &property, bool forChange) const;
    static QByteArray apiError(int code, const QString &message, const QString &status,
                               const QString &reason = {});

    TestServiceAccount m_account;
    QTcpServer m_server;
    QJsonArray m_sites;
    QByteArray m_sitemapsAnswer = R"({})";
    QHash<QString, QJsonObject> m_inspections;
    QByteArray m_robots;
    int m_expiresIn = 3599;
    qint64 m_skew = 0;
    QList<Override> m_overrides;
    QList<Request> m_requests;
    QList<QByteArray> m_tokens; // handed out and valid
    QList<QByteArray> m_secrets;
    QList<QPair<QString, QString>> m_submitted;
    int m_grants = 0;
    int m_badSignatures = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
