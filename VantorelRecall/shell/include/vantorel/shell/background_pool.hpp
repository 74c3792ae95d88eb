// The application's own work off the GUI thread that is not a client call: decoding audio,
// averaging icons, decoding the timeline's pages, handing freed memory back to the system. It
// runs on one small pool of its own, so Qt's global pool is left to the painting Qt spreads over
// it, which the GUI thread waits for and must never find queued behind this work. The end of the
// application (its QCoreApplication's destruction) waits for the jobs in hand.
#pragma once

#include <QtCore/QThreadPool>

namespace vantorel::shell {

// At most as many jobs at once as the machine has cores, and never more than four.
QThreadPool& backgroundPool();

}  // namespace vantorel::shell
