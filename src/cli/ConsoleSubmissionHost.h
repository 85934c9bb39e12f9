#pragma once

#include "net/HiddenBrowser.h"
#include "submission/SubmissionHost.h"

#include <QString>

class Console;
class TickClock;

// The console's side of a submission run: it hands the run the site details of the profile,
// draws the progress line (engine, pause left) and prints one result line per engine, as text
// or as a JSON object, on standard output.
class ConsoleSubmissionHost final : public SubmissionHost
{
public:
    ConsoleSubmissionHost(Console &console, TickClock &clock, const SiteDetails &details,
                          int engineCount, int pauseMs, bool json);

    SiteDetails takeSiteDetails() const override { return m_details; }
    void setEngineInHand(const QString &label) override;
    void setProgress(float value) override;
    // The report block repeats what reportOutcome() prints as one line; nothing to add.
    void appendReport(const QString &) override { }

    // Prints the result line of one engine; connected to SubmissionRun::outcomeReported.
    void reportOutcome(const QString &label, const NavigationOutcome &outcome, const QString &line);

    int reportedCount() const { return m_reported; }
    // Every engine reported so far took the request.
    bool allSucceeded() const { return m_allSucceeded; }

private:
    Console &m_console;
    TickClock &m_clock;
    const SiteDetails m_details;
    const int m_engineCount;
    const int m_pauseMs;
    const bool m_json;

    QString m_labelInHand;
    quint32 m_pauseStart = 0;
    int m_reported = 0;
    bool m_allSucceeded = true;
};
