/*
 * Carries out the submit command: execute() settles the arguments, then the engine labels, then
 * the profile, and the first check that fails ends the command before the run is set up. The
 * chosen labels become the queue of a SubmissionRun, which works through them while a local event
 * loop waits for it to stop. Each outcome the run reports is passed to the console host, whose
 * tally decides between Success and Failure. After Ctrl-C the labels still in the queue are the
 * ones named as not sent.
 */
#include "Submit.h"

#include "CloseMatches.h"
#include "CommandContext.h"
#include "Console.h"
#include "ConsoleSubmissionHost.h"
#include "Interruption.h"
#include "net/HiddenBrowser.h"
#include "profiles/ProfileFile.h"
#include "submission/EngineCatalogue.h"
#include "submission/SubmissionRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringListModel>

namespace {

// The context "Submit" has to match the one in the translation files; a text not found there comes
// back untranslated.
QString tr(const char *text)
{
    return QCoreApplication::translate("Submit", text);
}

// A test pause is at most a minute: anything longer is a mistake, not a test.
constexpr int kMaxTestPauseMs = 60000;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The labels a.com and b.com come out as "a.com", "b.com", each in its own quotes; an empty list
// gives an empty string.
QString quotedList(const QStringList &texts)
{
    QStringList quotedTexts;
    for (const QString &text : texts)
        quotedTexts.append(quoted(text));
    return quotedTexts.join(QLatin1String(", "));
}

} // namespace

Submit::Submit()
    : Command(QStringLiteral("submit"),
              tr("Tells the classic engines about the site of a saved profile"))
    , m_profile(QStringLiteral("profile"),
                tr("The saved profile whose site details are sent (as listed by \"Load "
                   "Profile\" in the window). Required. Example: --profile \"My site\""),
                tr("NAME"))
    , m_engines(QStringLiteral("engines"),
                tr("The engines to tell, by their labels on the page \"Engines\", separated by "
                   "commas, or \"all\" (the default) for every engine in the table. Example: "
                   "--engines google.com,lycos.com"),
                tr("LABELS"), QStringLiteral("all"))
    , m_scheme(QStringLiteral("scheme"),
               tr("The scheme in front of the site address: http:// (the default) or https://. "
                  "Example: --scheme https://"),
               tr("SCHEME"), QStringLiteral("http://"))
    , m_category(QStringLiteral("category"),
                 tr("The site's category, sent to the engines that ask for one (profiles do not "
                    "keep it). Example: --category \"Computers & Internet\""),
                 tr("TEXT"))
    , m_json(QStringLiteral("json"),
             tr("Prints one JSON object per engine instead of a line of text: engine, url, urls, "
                "status (the HTTP status, null without an answer), ok, outcome, time. Example: "
                "--json"))
    , m_testPauseMs(QStringLiteral("test-pause-ms"), QString(), QStringLiteral("MS"))
{
    // Has to happen before addOptions(), because the parser keeps its own copies of the options
    // and would not see a flag set later.
    m_testPauseMs.setFlags(QCommandLineOption::HiddenFromHelp);
}

QString Submit::synopsis() const
{
    return QStringLiteral("submit --profile NAME [--engines LABEL,...|all] "
                          "[--scheme http://|https://] [--category TEXT] [--json]");
}

QString Submit::description() const
{
    return tr("Sends the add-URL request of each chosen engine with the site details of a saved "
              "profile, one engine at a time with a %1-second pause after each, and prints what "
              "every engine answered, one line each, on standard output. The profiles are those "
              "of the window (profiles.txt), the engines those of its page \"Engines\", with "
              "the corrections of an engines.json beside the program.")
        .arg(SubmissionRun::kPauseSeconds);
}

QStringList Submit::examples() const
{
    return {
        QStringLiteral("quorvel submit --profile \"My site\""),
        QStringLiteral("quorvel submit --profile \"My site\" --engines google.com,lycos.com "
                       "--scheme https://"),
        QStringLiteral("quorvel submit --profile \"My site\" --json > report.jsonl"),
    };
}

QStringList Submit::exitCodes() const
{
    return {
        tr("0    every engine answered with success"),
        tr("1    some engine answered with an error, could not be reached or did not answer"),
        tr("2    bad usage, or no such profile or engine (nothing was sent)"),
        tr("130  interrupted by Ctrl-C (the request in hand is reported as it stands)"),
    };
}

void Submit::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({ m_profile, m_engines, m_scheme, m_category, m_json, m_testPauseMs });
}

int Submit::execute(const QCommandLineParser &parser, CommandContext &context)
{
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(
            context,
            tr("unexpected argument %1.").arg(quoted(parser.positionalArguments().first())));
    }
    // Only a missing option is caught here; an empty name given as --profile "" goes on to the
    // lookup.
    if (!parser.isSet(m_profile))
        return usageError(context, tr("--profile NAME is required."));
    const QString profileName = parser.value(m_profile);

    QString scheme = parser.value(m_scheme).toLower();
    if (!scheme.endsWith(QLatin1String("://")))
        scheme += QLatin1String("://");
    if (scheme != QLatin1String("http://") && scheme != QLatin1String("https://")) {
        return usageError(context,
                          tr("--scheme must be http:// or https://, not %1.")
                              .arg(quoted(parser.value(m_scheme))));
    }

    int pauseMs = SubmissionRun::kPauseSeconds * 1000;
    if (parser.isSet(m_testPauseMs)) {
        bool ok = false;
        pauseMs = parser.value(m_testPauseMs).toInt(&ok);
        // Accepts 1 to 60000; 0, -5, 60001 and abc are all refused.
        if (!ok || pauseMs <= 0 || pauseMs > kMaxTestPauseMs) {
            return usageError(context, tr("--test-pause-ms must be 1 to %1.").arg(kMaxTestPauseMs));
        }
    }

    // The engines, by label, in the order given.
    auto loaded = EngineCatalogue::loadFromFolder(context.programFolder);
    // An error here does not end the command: it is reported and the run goes on with the
    // catalogue that came back.
    if (!loaded.error.isEmpty())
        context.console.error(
            tr("quorvel submit: %1 The built-in engine table is used.").arg(loaded.error));
    // This refers into loaded, which must therefore stay in scope for as long as the catalogue is
    // used, down to the end of the run.
    const EngineCatalogue &catalogue = loaded.catalogue;
    QStringList allLabels;
    for (const EngineEntry &entry : catalogue.entries())
        allLabels.append(entry.displayLabel);

    QStringList labels;
    const QString enginesValue = parser.value(m_engines).trimmed();
    // The word counts only as the whole value; in "all,google.com" it would be looked up as a
    // label like the rest.
    if (enginesValue.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        labels = allLabels;
    } else {
        for (const QString &given : enginesValue.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString wanted = given.trimmed();
            // Labels are host names, in which letter case does not count.
            const auto found =
                std::find_if(allLabels.cbegin(), allLabels.cend(), [&](const QString &label) {
                    return label.compare(wanted, Qt::CaseInsensitive) == 0;
                });
            if (found == allLabels.cend()) {
                const QStringList close = closeMatches(wanted, allLabels);
                return fail(context,
                            close.isEmpty()
                                ? tr("no engine %1 (--engines); the engines are: %2.")
                                      .arg(quoted(wanted), allLabels.join(QLatin1String(", ")))
                                : tr("no engine %1 (--engines); did you mean %2?")
                                      .arg(quoted(wanted), quotedList(close)),
                            BadUsage);
            }
            // Takes the catalogue's spelling rather than the typed one, so "Google.com,google.com"
            // queues a single google.com.
            if (!labels.contains(*found))
                labels.append(*found);
        }
        // Reached with an empty value or one of commas only, since the split drops every empty
        // part.
        if (labels.isEmpty())
            return usageError(context, tr("--engines names no engine."));
    }

    // The profile, from the same profiles.txt as the window's.
    const QString &profileFile = context.places.profileFile;
    if (!QFileInfo::exists(profileFile)) {
        // Looking it up would create an empty file; there is nothing to find anyway.
        return fail(context,
                    tr("no profile %1 (--profile): no profiles are saved in %2.")
                        .arg(quoted(profileName), profileFile),
                    BadUsage);
    }
    std::optional<ProfileRecord> found;
    int count = 0;
    QString error;
    // A false result means the file could not be read. A name that is not there is no error: found
    // stays empty and is dealt with below, where count tells how many profiles were searched.
    if (!ProfileFile::find(profileFile, profileName, 0, &found, nullptr, &count, &error))
        return fail(context, tr("the profiles could not be read: %1").arg(error), BadUsage);
    if (!found) {
        QStringList names;
        if (!ProfileFile::listNames(profileFile, &names, &error))
            return fail(context, tr("the profiles could not be read: %1").arg(error), BadUsage);
        // Spaces around a saved name would otherwise count as differences in the comparison and
        // show up inside the quotes of a suggestion.
        for (QString &name : names)
            name = trimSpaces(name);
        const QStringList close = closeMatches(profileName, names);
        return fail(context,
                    close.isEmpty()
                        ? tr("no profile %1 (--profile); none of the %2 saved in %3 comes close.")
                              .arg(quoted(profileName), QString::number(count), profileFile)
                        : tr("no profile %1 (--profile); did you mean %2?")
                              .arg(quoted(profileName), quotedList(close)),
                    BadUsage);
    }

    // The scheme and the category come from the command line and replace whatever the profile
    // gave, so they must be set before the host receives the details. Without --category the
    // category is empty.
    SiteDetails details = found->toSiteDetails();
    details.scheme = scheme;
    details.category = parser.value(m_category);
    if (SubmissionRun::checkBeforeStart(details.url, details.email, int(labels.size()))
        != SubmissionRun::StartCheck::Ready) {
        // Named exactly, so the user knows which field of the profile to fill in.
        QStringList lacking;
        if (details.url.isEmpty())
            lacking.append(tr("the site address"));
        if (details.email.isEmpty())
            lacking.append(tr("the e-mail address"));
        // With both fields empty the message reads: profile "My site" lacks the site address and
        // the e-mail address.
        return fail(context,
                    tr("profile %1 lacks %2; nothing was sent.")
                        .arg(quoted(profileName), lacking.join(tr(" and "))),
                    BadUsage);
    }
    // requested() is emitted only once, so if it came before the connection to cancel() below, the
    // run would never hear of it and this flag is the only trace. A press still waiting in the
    // pipe is delivered once the loop runs.
    if (context.interruption.isRequested())
        return Interrupted;

    // The queue, the browser and the host are declared before the run that is given them, so they
    // are destroyed after it. The model has its own copy of the list, which leaves labels complete
    // for the count at the end.
    QStringListModel queue(labels);
    HiddenBrowser browser;
    ConsoleSubmissionHost host(context.console, context.clock, details, int(labels.size()), pauseMs,
                               parser.isSet(m_json));
    SubmissionRun run(catalogue, browser, context.clock, queue, host);
    run.setPauseMs(pauseMs);
    // The lambda holds a reference to the host; with the run as context the connection ends with
    // the run, while the host still exists.
    QObject::connect(&run, &SubmissionRun::outcomeReported, &run,
                     [&host](const QString &label, const NavigationOutcome &outcome,
                             const QString &line) { host.reportOutcome(label, outcome, line); });

    QEventLoop loop;
    QObject::connect(&run, &SubmissionRun::runningChanged, &loop, [&loop](bool running) {
        if (!running)
            loop.quit();
    });
    // Ctrl-C gives up the request in hand; the run reports it with what is known and stops.
    QObject::connect(&context.interruption, &Interruption::requested, &run, &SubmissionRun::cancel);
    // Every connection must be in place by now, or an early outcome or stop would go unnoticed.
    run.start();
    // Should the run end inside start(), quit() has already been called on a loop that was not
    // running, which has no effect, and exec() would then wait forever.
    if (run.isRunning())
        loop.exec();
    context.console.clearProgress();

    // Tested before the tally, so a Ctrl-C during the run gives Interrupted even when every engine
    // had answered well. With nothing left in the queue the message is dropped but the code stays.
    if (context.interruption.isRequested()) {
        const QStringList notSent = queue.stringList();
        if (!notSent.isEmpty())
            context.console.error(tr("quorvel submit: interrupted; not sent: %1.")
                                      .arg(notSent.join(QLatin1String(", "))));
        return Interrupted;
    }
    // Good answers alone are not enough: if 3 engines were chosen and only 2 reported, both with
    // success, the result is still Failure.
    return host.allSucceeded() && host.reportedCount() == labels.size() ? Success : Failure;
}
