#pragma once

#include <QString>
#include <QStringList>

// Where the program's files lie, found from the folder that holds the program. The window and
// the command line ask the same question, so both read the same profiles and categories.
struct ProgramPlaces
{
    // The folders searched for categ.txt and rtfload.txt, in order.
    QStringList dataFolders;
    // The profiles.txt in use.
    QString profileFile;

    static ProgramPlaces find(const QString &programFolder);
};
