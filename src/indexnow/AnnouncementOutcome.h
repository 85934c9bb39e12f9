#pragma once

#include "Announcement.h"

#include <QList>
#include <QString>

// What a finished run came to, in the words the page's status line and bar show: received,
// rejected (with the engine's words) or "try again later", so that the outcome reads without
// relying on a colour.
struct AnnouncementOutcome
{
    enum class Kind {
        NothingSent, // the history left out everything, or the list was empty
        Received, // every post was received
        Rejected, // an engine refused a post (400, 403, 422 ...): sending it again will not help
        TryLater, // busy, broken or unreachable for the moment (429, 5xx, no answer)
        Cancelled, // the user stopped the run
    };

    Kind kind = Kind::NothingSent;
    qint64 received = 0; // URLs that an engine received
    qint64 total = 0; // URLs the run was to send
    QString statusText; // one or two sentences for the status line
    QString barText; // a few words for the progress bar

    // A rejection wins over "try again later", which wins over received; a cancelled run is
    // cancelled whatever came before.
    static AnnouncementOutcome of(const QList<BatchResult> &results, qint64 total, bool cancelled);
};
