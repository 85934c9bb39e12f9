#pragma once

#include "Command.h"

#include <QCommandLineOption>

#include <memory>

class SubmissionHistory;

// "quorvel history export|import": a site's history written to a file, and a file's records
// added to the history, so that a history moves between this computer's SQLite file and a
// shared PostgreSQL server. The work is HistoryTransfer's; this turns options into calls.
class History final : public Command
{
public:
    // The codes of this command beside the shared ones (Failure: the history could not be read
    // or written; BadUsage: bad options or a bad import file, nothing imported).
    History();

protected:
    QString synopsis() const override;
    QString description() const override;
    QStringList examples() const override;
    QStringList exitCodes() const override;
    void addOptions(QCommandLineParser &parser) override;
    int execute(const QCommandLineParser &parser, CommandContext &context) override;

private:
    std::unique_ptr<SubmissionHistory> openHistory(const QCommandLineParser &parser,
                                                   CommandContext &context, int &exitCode);
    int exportSite(const QCommandLineParser &parser, CommandContext &context);
    int importFile(const QCommandLineParser &parser, CommandContext &context);

    QCommandLineOption m_site;
    QCommandLineOption m_format;
    QCommandLineOption m_output;
};
