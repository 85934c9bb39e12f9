#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What URL Inspection said of one page (inspectionResult.indexStatusResult), with the words the
// program shows for it.
struct GoogleInspection
{
    QString url; // the inspectionUrl asked about
    QString verdict; // PASS, NEUTRAL, FAIL, PARTIAL, VERDICT_UNSPECIFIED, upper case
    QString coverageState; // as Google words it: "Submitted and indexed"
    QDateTime lastCrawlTime; // invalid when Google never crawled it
    QString googleCanonical;
    QString indexingState;
    QString robotsTxtState;
    QString pageFetchState;
    QString resultLink; // inspectionResultLink, to open the report in Search Console

    // Parses an index:inspect answer for `url`; `error` is set when it holds no result.
    static GoogleInspection parse(const QString &url, const QByteArray &json, QString *error);

    // "On Google", "Not on Google", "Error", ...
    QString verdictWords() const;
    // The canonical Google chose, when it is not the URL itself; else empty.
    QString otherCanonical() const;
    // Each state that keeps the page off Google, in plain words ("robots.txt blocks Google").
    QStringList blocks() const;
};
