#pragma once

#include <QString>

// The user's data folder (~/.local/share/quorvel) does not exist on a fresh account, and nothing
// but Quorvel makes it; the history and the profiles need it before their first write. The window
// and the command line make it through this one function, so both word a failure the same way.

// Makes the folder that holds `filePath`, and any of its parents that are missing, with the
// user's default permissions (0777 less the umask, as mkdir(1) does). Empty when the folder is
// there afterwards; else one sentence naming the folder that cannot be made and why: "The folder
// /home/ann/.local/share/quorvel cannot be made: Permission denied."
QString makeFolderFor(const QString &filePath);

// The same for the folder `folder` itself.
QString makeFolder(const QString &folder);
