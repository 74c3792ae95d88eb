// The video packer's state: its configuration and pass state, and its thread when one runs,
// with the vault the `pack_status` reply counts in. The vault is owned by the daemon's state,
// which outlives this state.
// Threading: the packer as gop_packer.hpp says; the thread is set once at start-up and taken
// once at shutdown.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/daemon/packing/gop_packer_thread.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

struct PackingState {
    AsyncVault& vault;
    std::shared_ptr<GopPacker> gop_packer = std::make_shared<GopPacker>(GopPackerConfig{});
    std::shared_ptr<GopPackerThread> gop_packer_thread{};
};

using SharedPackingState = std::shared_ptr<PackingState>;

// The `pack_status` reply: the packer's configuration with the vault's job and segment counters.
[[nodiscard]] asio::awaitable<protocol::Response> pack_status(SharedPackingState state);

}  // namespace vantorel::daemon
