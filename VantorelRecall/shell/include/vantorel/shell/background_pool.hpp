// The application's own work off the GUI thread that is not a client call: decoding audio,
// averaging icons, decoding the timeline's pages, handing freed memory back to the system. It
// runs on one small pool of its own, so Qt's global pool is left to the painting Qt spreads over
// it, which the GUI thread waits for and must never find queued behind this work. The
// composition root makes the application's and hands it down; what is built without a root (an
// engine's services, a model in a test) keeps a pool of its own. A pool's end, as every
// QThreadPool's, waits for the jobs in hand.
#pragma once

#include <QtCore/QThreadPool>

#include "vantorel/shell/held_pool.hpp"

namespace vantorel::shell {

// At most as many jobs at once as the machine has cores, and never more than four.
class BackgroundPool final : public QThreadPool {
public:
    BackgroundPool();

    // The application's, which the end of its QCoreApplication destroys: that end waits for the
    // jobs in hand, which would otherwise run on into the libraries' teardown at exit, and the
    // composition root that holds the pool is never destroyed. Needs the QCoreApplication.
    static BackgroundPool& endingWithTheApplication();

private:
    explicit BackgroundPool(QObject* parent);
};

// The pool a part that may be built without a root works on: the one it was handed, or else a
// background pool of its own.
using HeldBackgroundPool = HeldPool<QThreadPool, BackgroundPool>;

}  // namespace vantorel::shell
