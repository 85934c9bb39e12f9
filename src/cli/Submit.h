#pragma once

#include "Command.h"

#include <QCommandLineOption>

// "quorvel submit": the classic run of the window without one. A saved profile's site details go
// to the chosen engines one at a time, with the same requests, pauses and report lines.
class Submit final : public Command
{
public:
    Submit();

protected:
    QString synopsis() const override;
    QString description() const override;
    QStringList examples() const override;
    QStringList exitCodes() const override;
    void addOptions(QCommandLineParser &parser) override;
    int execute(const QCommandLineParser &parser, CommandContext &context) override;

private:
    QCommandLineOption m_profile;
    QCommandLineOption m_engines;
    QCommandLineOption m_scheme;
    QCommandLineOption m_category;
    QCommandLineOption m_json;
    // Shortens the pause after each request; only the tests use it, so that a run of a few
    // engines does not take five seconds each. Not shown in the help.
    QCommandLineOption m_testPauseMs;
};
