#include "PassedKeyChecks.h"

QString PassedKeyChecks::entry(const QUrl &origin, const QString &key)
{
    // A space is neither in an origin nor in a key.
    return origin.toString(QUrl::FullyEncoded) + QLatin1Char(' ') + key.trimmed();
}

void PassedKeyChecks::passed(const QUrl &origin, const QString &key, const QDateTime &at)
{
    m_passedAt.insert(entry(origin, key), at);
}

void PassedKeyChecks::failed(const QUrl &origin, const QString &key)
{
    m_passedAt.remove(entry(origin, key));
}

bool PassedKeyChecks::isFresh(const QUrl &origin, const QString &key, const QDateTime &now) const
{
    const auto found = m_passedAt.constFind(entry(origin, key));
    if (found == m_passedAt.constEnd())
        return false;
    const qint64 age = found->msecsTo(now);
    // A clock put back makes an age below zero: the check is not trusted then either.
    return age >= 0 && age < std::chrono::milliseconds(kFreshFor).count();
}

bool PassedKeyChecks::isServed(const QUrl &origin, const QString &key) const
{
    return m_passedAt.contains(entry(origin, key));
}
