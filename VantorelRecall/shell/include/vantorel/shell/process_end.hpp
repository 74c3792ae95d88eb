// How the application's programs end once everything of their own is closed.
#pragma once

namespace vantorel::shell {

// Ends the process with `status`, without the libraries' own teardown at exit. Qt Multimedia
// (6.4) closes its sound-server connection there without holding the lock of the thread that
// serves the connection, which still runs: on a loaded machine the two meet inside the sound
// library, which then aborts the program. Output still buffered is written first, and a build
// with the leak checker checks for leaks as the end of the program would.
[[noreturn]] void endProcess(int status);

}  // namespace vantorel::shell
