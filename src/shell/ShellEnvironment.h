#pragma once

#include "net/TickClock.h"
#include "shell/MakerInfo.h"
#include "submission/EngineCatalogue.h"

#include <QString>
#include <QStringList>

// What the main window is given from outside: the engine table, the clock, where its files lie
// and the maker's addresses. main() fills it for the real program; tests fill it with their own
// folders, a local server and a fake clock.
struct ShellEnvironment
{
    EngineCatalogue catalogue = EngineCatalogue::builtIn();
    QString catalogueError; // shown once at start-up when engines.json could not be used
    // The IndexNow engines, with the corrections of engines.json.
    IndexNowEndpoints indexNowEndpoints = IndexNowEndpoints::builtIn();
    // The Search Console API's address, with the correction of engines.json.
    QUrl googleApi { QString::fromLatin1(GoogleApi::kDefaultBase) };
    TickClock *clock = &TickClock::system();

    // The folders searched for categ.txt and rtfload.txt, in order.
    QStringList dataFolders;
    // The profiles.txt that the profile dialog reads and appends to; the IndexNow history
    // (quorvel.sqlite) lies beside it.
    QString profileFile;
    // Quorvel's settings file, which keeps the history database chosen under File; empty: the
    // choice is not kept, and the history is quorvel.sqlite (or QUORVEL_HISTORY).
    QString settingsFile;

    QString productPage; // loaded unseen at every start; empty: nothing is loaded
    // The program whose process loads the product page (the program's own file, see
    // PageLoadProcess); empty, or when it cannot be started: the window loads the page itself.
    QString pageLoadProgram;
    MakerInfo maker; // the About box's lines; its web site is also toolbar button 5
};
