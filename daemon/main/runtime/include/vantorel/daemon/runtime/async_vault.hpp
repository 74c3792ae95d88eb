// The awaitable façades of the vault and the keyring, the only way the runtime reaches them:
// every operation is a job that runs on the blocking pool and is handed the vault (or the
// keyring) there. Code on the runtime never holds a Vault& or a SecretStore& of its own.
// Plain reads go through read(): no more of them run at once than the vault has read
// connections, and the rest wait as tasks, so however many clients read, pool threads stay free
// for the recording's writes.
// Threading: safe from any task; jobs run on pool threads, where blocking is allowed.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "vantorel/common/async_semaphore.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

class AsyncVault {
public:
    AsyncVault(std::shared_ptr<store::Vault> vault, BlockingExecutor pool);

    // Runs `job(store::Vault&)` on the pool; the job keeps the vault alive while it runs.
    // Callers name the job first, as for run_blocking.
    template <class Job>
    asio::awaitable<std::invoke_result_t<std::decay_t<Job>&, store::Vault&>> run(Job&& job) {
        auto bound = [vault = vault_, owned = std::decay_t<Job>(std::forward<Job>(job))]() mutable {
            return owned(*vault);
        };
        co_return co_await run_blocking(pool_, std::move(bound));
    }
    // The same for a job that only reads through the vault's read connections.
    template <class Job>
    asio::awaitable<std::invoke_result_t<Job&, store::Vault&>> read(Job job) {
        const common::AsyncSemaphore::Permit permit = co_await read_gate_->acquire();
        co_return co_await run(std::move(job));
    }
    // The same without waiting; the result is dropped.
    template <class Job>
    void start(Job&& job) {
        start_blocking(pool_, [vault = vault_, owned = std::decay_t<Job>(std::forward<Job>(job))]() mutable {
            (void)owned(*vault);
        });
    }

    // Clearings and retention stop before their next lot, for the shutdown; never blocks.
    void stop_clearings() const { vault_->retention().stop(); }
    // A plain read of the current limit; never blocks.
    [[nodiscard]] std::uint64_t storage_limit_bytes() const { return vault_->retention().storage_limit_bytes(); }

private:
    std::shared_ptr<store::Vault> vault_;
    BlockingExecutor pool_;
    std::shared_ptr<common::AsyncSemaphore> read_gate_;
};

class AsyncKeyring {
public:
    // `keyring` must outlive the façade.
    AsyncKeyring(keychain::SecretStore& keyring, BlockingExecutor pool) : keyring_(&keyring), pool_(std::move(pool)) {}

    // Runs `job(keychain::SecretStore&)` on the pool.
    template <class Job>
    asio::awaitable<std::invoke_result_t<std::decay_t<Job>&, keychain::SecretStore&>> run(Job&& job) {
        auto bound = [keyring = keyring_, owned = std::decay_t<Job>(std::forward<Job>(job))]() mutable {
            return owned(*keyring);
        };
        co_return co_await run_blocking(pool_, std::move(bound));
    }

private:
    keychain::SecretStore* keyring_;
    BlockingExecutor pool_;
};

}  // namespace vantorel::daemon
