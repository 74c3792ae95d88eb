// A feature's view of the daemon's state: the few services it uses, by reference, held together
// with a share of the state they live in, so a task that keeps the view keeps them alive.
// Threading: as the services the view refers to.
#pragma once

#include <memory>
#include <utility>

namespace vantorel::daemon {

template <class View, class Owner>
[[nodiscard]] std::shared_ptr<View> share_view(std::shared_ptr<Owner> owner, View view) {
    struct Held {
        std::shared_ptr<Owner> owner;
        View view;
    };
    auto held = std::make_shared<Held>(Held{std::move(owner), std::move(view)});
    return std::shared_ptr<View>(held, &held->view);
}

}  // namespace vantorel::daemon
