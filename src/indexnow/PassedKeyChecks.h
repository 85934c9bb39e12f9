#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <chrono>

// The key checks that passed, by site and key. An announcement checks the key file first, as the
// command line does, but a check that passed a few minutes ago for the same key and site is
// taken as it is: a user announcing twice in a row does not wait for the file twice.
class PassedKeyChecks
{
public:
    // A key file taken down after this is noticed by the next check.
    static constexpr std::chrono::minutes kFreshFor { 10 };

    void passed(const QUrl &origin, const QString &key, const QDateTime &at);
    // The check failed: the key is no longer known to be served.
    void failed(const QUrl &origin, const QString &key);

    // The check passed for this key and site less than kFreshFor before `now`.
    bool isFresh(const QUrl &origin, const QString &key, const QDateTime &now) const;
    // The check passed for this key and site at some time and has not failed since: the site
    // serves the key, so replacing it needs the new one uploaded first.
    bool isServed(const QUrl &origin, const QString &key) const;

private:
    static QString entry(const QUrl &origin, const QString &key);

    QHash<QString, QDateTime> m_passedAt;
};
