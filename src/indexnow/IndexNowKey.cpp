/*
 * Makes and checks site keys, derives the address of a key's file and writes that file to disk.
 * The functions share no state; the validity test is the gate that both the address and the saving
 * pass through before the key becomes part of a name. Failures come back as an empty address or as
 * a translated message, with no exception thrown here.
 */
#include "IndexNowKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("IndexNowKey", text);
}

bool isKeyCharacter(QChar c)
{
    // Plain ranges keep this to ASCII; QChar::isLetterOrNumber() would also let in letters such as
    // 'é'.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'-';
}

} // namespace

bool IndexNowKey::isValid(const QString &key)
{
    if (key.size() < kMinLength || key.size() > kMaxLength)
        return false;
    return std::all_of(key.begin(), key.end(), isKeyCharacter);
}

QString IndexNowKey::generate()
{
    // 128 bits is what a guess would have to hit; the system generator is seeded by the OS.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key;
    key.reserve(32);
    // Zero padding gives each word exactly 8 digits, so 0x1f becomes "0000001f" and four words
    // make 32.
    for (quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return key;
}

QUrl IndexNowKey::keyFileUrl(const QUrl &origin, const QString &key)
{
    const QString scheme = origin.scheme().toLower();
    if (!isValid(key) || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || origin.host().isEmpty()) {
        return {};
    }
    // Built afresh, so a path, query or user name in the origin is not carried over.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(origin.host());
    // port() is -1 when the origin names none, and setPort(-1) leaves it out again.
    url.setPort(origin.port());
    url.setPath(QLatin1Char('/') + key + QLatin1String(".txt"));
    return url;
}

QByteArray IndexNowKey::keyFileBytes(const QString &key)
{
    return key.toUtf8();
}

IndexNowKey::Saved IndexNowKey::saveKeyFile(const QString &folder, const QString &key)
{
    Saved saved;
    if (!isValid(key)) {
        saved.error = tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'.");
        return saved;
    }
    const QFileInfo folderInfo(folder);
    // An empty name needs its own test, since QDir takes it as the current directory.
    if (folder.isEmpty() || !folderInfo.isDir()) {
        saved.error = tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder));
        return saved;
    }

    const QString filePath = QDir(folder).filePath(key + QLatin1String(".txt"));
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        saved.error = tr("%1 cannot be written (%2).")
                          .arg(QDir::toNativeSeparators(filePath), file.errorString());
        return saved;
    }
    const QByteArray bytes = keyFileBytes(key);
    if (file.write(bytes) != bytes.size()) {
        saved.error = tr("%1 cannot be written (%2).")
                          .arg(QDir::toNativeSeparators(filePath), file.errorString());
        file.cancelWriting();
        return saved;
    }
    // The bytes sit in a temporary file until commit() renames it, so success is set only after
    // this.
    if (!file.commit()) {
        saved.error = tr("%1 cannot be written (%2).")
                          .arg(QDir::toNativeSeparators(filePath), file.errorString());
        return saved;
    }
    saved.ok = true;
    saved.filePath = filePath;
    return saved;
}
