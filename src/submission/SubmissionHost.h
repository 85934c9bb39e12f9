#pragma once

#include "SiteDetails.h"

#include <QString>

// What a submission run needs of the window that holds the site details, the progress bar and
// the report. The main window implements it; tests give a plain object.
class SubmissionHost
{
public:
    virtual ~SubmissionHost() = default;

    // The site details as the controls hold them at this moment.
    virtual SiteDetails takeSiteDetails() const = 0;
    virtual void setEngineInHand(const QString &label) = 0;
    virtual void setProgress(float value) = 0;
    // Appends text at the end of the report; line breaks come as CR LF.
    virtual void appendReport(const QString &text) = 0;
    // True while a modal box is open over the program: the run waits for the user to close it
    // before it moves on to the next engine.
    virtual bool isRunHeld() const { return false; }
};
