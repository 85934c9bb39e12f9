#pragma once

#include <QString>

// Puts the program as built (its launcher and the modules it loads from beside itself) into
// `folder`, as hard links where the file system allows and copies where not. Returns the
// launcher's path, empty when it could not be put there. Tests run such a copy so that the
// program looks for its profiles.txt and engines.json in a folder of the test's own.
QString copyProgramInto(const QString &folder);
