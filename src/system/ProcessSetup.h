#pragma once

// Settings the program makes for its own process before anything else runs.
//
// A file-size limit (ulimit -f) is enforced by the system with SIGXFSZ, whose default ends the
// process at once: a save would die half way through its record, with every unsaved field of the
// window. Ignored, the write fails with EFBIG instead, the save takes its record back and the
// user is told.
void prepareProcess();
