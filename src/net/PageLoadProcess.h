#pragma once

#include <QString>

#include <chrono>

// A page load that nobody waits for, made by a short-lived process of the program's own: the
// program started again with kSwitch and the address loads it through its hidden browser and
// ends. The window has the maker's page loaded this way at every start, so that the libraries
// of the HTTP client (libcurl and the twenty-odd it brings, with OpenSSL's set-up: some 8 MiB)
// are mapped into the window only once the user sends something, and not for the whole time
// it stays open. The process is bounded by the browser's longest load and then ends.
namespace PageLoadProcess {

// The program's first argument that makes it load the address after it, and do nothing else.
inline constexpr char kSwitch[] = "--load-page-unseen";

// Whether `argv` asks for such a load: the program, kSwitch and one address.
bool isWanted(int argc, char *argv[]);

// Starts `program` (the program's own file) to load `address`, with nothing on its standard
// input, output and error, and returns at once: it is not the caller's child, and ends on its
// own. False when it could not be started; the caller may then load the page itself.
bool start(const QString &program, const QString &address);

// The started program's side: loads `address` through a hidden browser of its own and returns
// once the load has ended, 0 when a server answered, 1 otherwise. Needs a running application
// object, whose event loop it turns.
int load(const QString &address, std::chrono::milliseconds limit);

} // namespace PageLoadProcess
