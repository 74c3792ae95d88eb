#include "vantorel/daemon/runtime/async_vault.hpp"

#include "vantorel/store/core/read_pool.hpp"

namespace vantorel::daemon {

AsyncVault::AsyncVault(std::shared_ptr<store::Vault> vault, BlockingExecutor pool)
    : vault_(std::move(vault)),
      pool_(std::move(pool)),
      read_gate_(std::make_shared<common::AsyncSemaphore>(store::ReadPool::kSize)) {}

}  // namespace vantorel::daemon
