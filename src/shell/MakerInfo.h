#pragma once

#include "shell/MakerSettings.h"

#include <QString>

// Who makes the program, as the About box tells it.
struct MakerInfo
{
    QString company;
    QString supportMail; // a bare address, without "mailto:"
    QString webSite;
    QString credits;

    // The values this copy of the program was configured with.
    static MakerInfo builtIn()
    {
        return { QStringLiteral(QUORVEL_COMPANY), QStringLiteral(QUORVEL_SUPPORT_MAIL),
                 QStringLiteral(QUORVEL_WEB_SITE), QStringLiteral(QUORVEL_CREDITS) };
    }
};
