#pragma once

// The program's name, desktop entry, icon and style, set on the running application before any
// window is made.
//
// No display name is set: Qt appends one to every caption the window system shows ("Quorvel :
// Help/About — Quorvel"), and each window gives its caption in full by itself.
void setUpApplication();
