#include "ServiceAccountKey.h"

#include "google/GoogleApi.h"
#include "system/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ServiceAccountKey", text);
}

} // namespace

ServiceAccountKey::Loaded ServiceAccountKey::readFile(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    RegularFileRead read = readRegularFile(path, kMaxFileBytes);
    if (read.missing)
        return { {}, tr("The service account key %1 does not exist.").arg(shown) };
    if (!read.error.isEmpty())
        return { {}, tr("The service account key %1 cannot be read: %2").arg(shown, read.error) };
    if (read.cutShort) {
        return { {},
                 tr("The service account key %1 is larger than %2 KiB; it is not a key file.")
                     .arg(shown)
                     .arg(kMaxFileBytes / 1024) };
    }
    return parse(read.bytes, shown);
}

ServiceAccountKey::Loaded ServiceAccountKey::parse(const QByteArray &json, const QString &source)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The parser's words only: a message that quoted the file could show the key.
        return { {},
                 tr("The service account key %1 is not a JSON key file (%2).")
                     .arg(source,
                          parseError.error == QJsonParseError::NoError
                              ? tr("not an object")
                              : parseError.errorString()) };
    }
    const QJsonObject object = document.object();
    const QString type = object.value(QLatin1String("type")).toString();
    if (!type.isEmpty() && type != QLatin1String("service_account")) {
        return { {},
                 tr("%1 is a key of type \"%2\", not of a service account; in Google Cloud create "
                    "a key for a service account (IAM & Admin, Service accounts, Keys).")
                     .arg(source, type.left(40)) };
    }

    ServiceAccountKey key;
    key.clientEmail = object.value(QLatin1String("client_email")).toString();
    key.privateKeyPem = object.value(QLatin1String("private_key")).toString().toUtf8();
    const QString tokenUri = object.value(QLatin1String("token_uri")).toString();
    key.tokenUri = QUrl(tokenUri, QUrl::StrictMode);
    key.projectId = object.value(QLatin1String("project_id")).toString();

    QStringList missing;
    if (key.clientEmail.isEmpty())
        missing.append(QStringLiteral("client_email"));
    if (!key.privateKeyPem.contains("-----BEGIN PRIVATE KEY-----"))
        missing.append(QStringLiteral("private_key"));
    if (tokenUri.isEmpty())
        missing.append(QStringLiteral("token_uri"));
    if (!missing.isEmpty()) {
        return { {},
                 tr("The service account key %1 lacks %2.")
                     .arg(source, missing.join(QLatin1String(", "))) };
    }
    const QString refused = GoogleApi::checkAddress(key.tokenUri, QStringLiteral("token_uri"));
    if (!refused.isEmpty())
        return { {}, tr("The service account key %1: %2").arg(source, refused) };
    return { std::move(key), {} };
}
