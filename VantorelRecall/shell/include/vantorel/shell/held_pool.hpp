// The pool a part that may be built without a composition root works on: the one it was handed,
// or else a pool of its own, which goes with it (and, as every QThreadPool's end, waits for the
// jobs in hand). The root hands its pools down this one way; each pool's header names its kind.
#pragma once

#include <QtCore/QThreadPool>

#include <memory>

namespace vantorel::shell {

// `Handed` is the pool's type as the root hands it, `Own` the pool made when none is.
template <class Handed, class Own = Handed>
class HeldPool final {
public:
    HeldPool() : own_(std::make_unique<Own>()), pool_(own_.get()) {}
    // Converts, so that a part's constructor takes the root's pool or nothing.
    HeldPool(Handed& handed) : pool_(&handed) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] Handed& operator*() const { return *pool_; }

private:
    std::unique_ptr<Own> own_;
    Handed* pool_;
};

}  // namespace vantorel::shell
