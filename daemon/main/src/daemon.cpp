#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/owner_only.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/daemon/assistant/chat_turn_row.hpp"
#include "vantorel/daemon/capture/capture_staging.hpp"
#include "vantorel/daemon/indexing/asr_backlog_sweeper.hpp"
#include "vantorel/daemon/indexing/full_text_upkeep.hpp"
#include "vantorel/daemon/indexing/text_df_maintainer.hpp"
#include "vantorel/daemon/models/llm_config.hpp"
#include "vantorel/daemon/models/local_model_adapters.hpp"
#include "vantorel/daemon/runtime/data_dir_layout.hpp"
#include "vantorel/daemon/runtime/data_dir_lock.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/control_socket.hpp"
#include "vantorel/daemon/shutdown.hpp"
#include "vantorel/daemon/supervisor_link.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/daemon/summaries/slot_summarizer.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/context_probe.hpp"
#include "vantorel/models/hub_client.hpp"
#include "vantorel/platform_linux/locale.hpp"
#include "vantorel/protocol/socket_path.hpp"
#include "vantorel/protocol/status_records.hpp"
#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"

namespace vantorel::daemon {
namespace {

using store::VaultConfig;

template <class T>
using Started = std::expected<T, ErrorChain>;

constexpr std::uint64_t kAudioSegmentSeconds = 300;
constexpr double kStillJpegQuality = 0.95;

Started<VaultConfig> vault_config(const common::Environment& environment, const common::Locations& locations) {
    // An empty value counts as unset: it would put the data in the working directory.
    if (const auto dir = environment.value("VANTOREL_DATA_DIR"); dir && !dir->empty()) {
        return VaultConfig{.data_dir = std::filesystem::path(*dir)};
    }
    auto defaults = VaultConfig::with_defaults(locations);
    if (!defaults) return std::unexpected(ErrorChain::from(defaults.error().text()));
    return *defaults;
}

// Empties the staging directory and opens it for reading what the helper stages there.
Started<std::shared_ptr<const platform_linux::StagingDirectory>> empty_staging(const std::filesystem::path& staging) {
    auto removed = clear_stale_capture_files(staging);
    if (!removed) return std::unexpected(ErrorChain::from(removed.error().text()));
    if (*removed > 0) daemon_log().log("removed {} stale capture staging file(s)", *removed);
    auto opened = platform_linux::StagingDirectory::open(staging);
    if (!opened) return std::unexpected(ErrorChain::from(opened.error().text()));
    return std::make_shared<const platform_linux::StagingDirectory>(std::move(*opened));
}

Started<std::shared_ptr<store::Vault>> open_vault(VaultConfig config, keychain::SecretStore& keyring,
                                                  const common::Environment& environment) {
    store::LinuxKeychainProvider keys(keyring, environment);
    auto vault = store::Vault::open(std::move(config), keys);
    if (!vault) return std::unexpected(ErrorChain::from(vault.error().text()));
    auto closed = (*vault)->moments().close_orphaned_sessions(common::now_ms());
    if (!closed) return std::unexpected(ErrorChain::from(closed.error().text()));
    if (*closed > 0) daemon_log().log("closed {} session(s) left open by an earlier daemon", *closed);
    return *vault;
}

// The vault's upkeep once the daemon answers: first what the opening left (a history clearing
// cut short, whose range stays withheld from every read until it is through, and the storage
// limit), then the artifact maintenance.
void start_vault_upkeep(AppState& state) {
    state.vault.start([](store::Vault& vault) {
        auto finished = vault.finish_opening();
        // Stopped for the shutdown: the maintenance waits for the next start too.
        if (!finished && finished.error().kind() == store::StoreError::Kind::Stopped) return;
        if (!finished) {
            daemon_log().log("could not keep the vault under its storage limit: {}", finished.error().text());
        } else if (*finished > 0) {
            daemon_log().log("finished an interrupted history clearing: {} moment(s) removed", *finished);
        }
        auto migrated = vault.run_artifact_maintenance();
        if (!migrated) {
            daemon_log().log("background artifact maintenance paused: {}", migrated.error().text());
        } else if (*migrated > 0) {
            daemon_log().log("migrated {} legacy artifact(s) in the background", *migrated);
        }
    });
}

// The one capture backend; the helper it starts, with the daemon's Environment, writes into the
// staging directory.
std::shared_ptr<platform_linux::LinuxCaptureBackend> capture_backend(
    const asio::any_io_executor& runtime, BlockingExecutor blocking, const std::filesystem::path& shim,
    const std::filesystem::path& staging, bool record_audio, const common::Environment& environment) {
    platform_linux::CaptureConfig config{.shim_path = shim,
                                         .output_dir = staging,
                                         .audio_segment_seconds = kAudioSegmentSeconds,
                                         .jpeg_quality = kStillJpegQuality,
                                         .record_audio = record_audio,
                                         .inherited_env = environment.variables()};
    return std::make_shared<platform_linux::LinuxCaptureBackend>(runtime, blocking, std::move(config));
}

// What the daemon owns, the data directory, the model packs and the models folder that holds
// them, is closed to others where an earlier run or another tool left it open; the log says once
// what changed. The models folder's other entries are left alone: it may be a folder of the
// user's that a pack override named.
void make_owned_files_owner_only(const std::filesystem::path& data_dir, const models::Catalogue& catalogue) {
    std::vector<std::filesystem::path> owned{data_dir};
    for (const auto& pack : catalogue.packs()) owned.push_back(pack.path);
    const std::filesystem::path models_folder[] = {catalogue.model_directory()};
    if (const auto line = common::make_owner_only(owned, models_folder).log_line()) daemon_log().log("{}", *line);
}

// The data directory is checked (private, owned, not a link) and claimed before anything is
// created in it, so a refused start leaves nothing behind.
Started<DataDirLock> claim_data_dir(const std::filesystem::path& data_dir, const models::Catalogue& catalogue) {
    make_owned_files_owner_only(data_dir, catalogue);
    if (auto checked = common::ensure_private_directory(data_dir); !checked) {
        return std::unexpected(ErrorChain::from(checked.error().text()).context("prepare the data directory"));
    }
    auto lock = DataDirLock::take(data_dir);
    if (!lock) return std::unexpected(lock.error());
    if (const auto removed = remove_settings_leftovers(data_dir); removed > 0) {
        daemon_log().log("removed {} leftover settings temporary file(s)", removed);
    }
    return lock;
}

struct BuiltState {
    SharedState state;
    DataDirLock data_dir_lock;
};

// The queue over the local model adapters; model jobs run on `runtime`.
Started<models::ModelQueue> build_model_queue(const asio::any_io_executor& runtime,
                                              const std::vector<models::SharedAdapter>& adapters,
                                              const TestHooks& hooks) {
    auto queue = models::ModelQueue::create(runtime, adapters, {.retry_delay = hooks.model_retry_delay()});
    if (!queue) return std::unexpected(ErrorChain::from(queue.error().text()));
    return std::move(*queue);
}

// Start-up steps 3 to 19: everything between binding the socket and serving it. Blocking (files,
// the keyring, the vault): runs on the blocking pool.
Started<BuiltState> build_state(asio::any_io_executor runtime, BlockingExecutor blocking, const TestHooks& hooks,
                                const common::Environment& environment, keychain::SecretStore& keyring) {
    auto config = vault_config(environment, common::Locations::of(environment));
    if (!config) return std::unexpected(config.error());
    const std::filesystem::path data_dir = config->data_dir;
    models::Catalogue catalogue(environment);
    auto lock = claim_data_dir(data_dir, catalogue);
    if (!lock) return std::unexpected(lock.error());
    const std::filesystem::path staging_dir = capture_staging_dir(data_dir);
    auto staging = empty_staging(staging_dir);
    if (!staging) return std::unexpected(staging.error());

    const PersistedSettings settings =
        migrate_api_key_to_keychain(data_dir, load_persisted_settings(data_dir), keyring);
    config->storage_limit_bytes = settings.storage_limit_bytes;
    LlmRuntimeConfig llm_config = resolve_llm_config(settings, keyring, environment);

    auto vault = open_vault(std::move(*config), keyring, environment);
    if (!vault) return std::unexpected(vault.error());
    if (auto before_lot = hooks.before_clearing_lot()) (*vault)->retention().set_before_next_lot(std::move(before_lot));
    HelperPaths helpers = resolve_helper_paths(environment);
    const models::SharedLlmConfig shared_llm_config;
    LocalModelAdapters model_adapters =
        local_model_adapters(helpers, shared_llm_config, blocking, catalogue, environment);
    auto queue = build_model_queue(runtime, model_adapters.adapters, hooks);
    if (!queue) return std::unexpected(queue.error());
    auto state = std::make_shared<AppState>(blocking, *vault, keyring, std::move(*queue), shared_llm_config);
    state->models.llm_token_sink = std::move(model_adapters.token_sink);
    state->models.mlx_adapters = std::move(model_adapters.mlx_adapters);
    state->catalogue = std::move(catalogue);
    state->models.hub = models::HubAccess::of(environment);
    if (const auto home = environment.value("HOME"); home && !home->empty()) state->models.home = *home;
    state->models.pinned_context_tokens = models::pinned_context_tokens(environment);
    state->models.downloads.test_pause = hooks.download_pause();
    state->data_dir = data_dir;
    state->runtime = runtime;
    adopt_settings(state->settings, settings, std::move(llm_config));
    state->capture.capture =
        capture_backend(runtime, blocking, helpers.capture_shim, staging_dir, settings.record_audio, environment);
    state->capture.staging = std::move(*staging);
    state->capture.host_build = protocol::host_build_from_environment(environment);
    state->capture.on_tick = hooks.capture_tick();
    state->helpers = std::move(helpers);
    state->capture_interval = capture_interval_from_environment(environment);
    state->summaries.preferred_languages =
        platform_linux::preferred_languages(platform_linux::LocaleEnvironment::of(environment));
    state->packing.gop_packer = std::make_shared<GopPacker>(GopPackerConfig::from_env(environment), hooks.packer());
    state->packing.gop_packer_thread =
        GopPackerThread::spawn(state->packing.gop_packer, *vault,
                               {state->capture.capture_in_flight, state->capture.recording_active,
                                state->capture.last_tick_ms, capture_interval_ms(state->capture_interval)});
    settle_orphaned_turns(**vault);
    return BuiltState{std::move(state), std::move(*lock)};
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> daemon_main(asio::io_context& io,
                                                             std::vector<asio::any_io_executor> connection_lanes,
                                                             asio::thread_pool& blocking, asio::signal_set& signals,
                                                             Dispatcher dispatcher, const TestHooks& hooks,
                                                             const common::Environment& environment,
                                                             keychain::SecretStore& keyring) {
    const auto path = protocol::default_socket_path(environment);
    if (!path) co_return std::unexpected(ErrorChain::from(path.error().text()).context("resolve daemon socket path"));
    auto link = open_supervisor_link(io, environment);
    if (!link) co_return std::unexpected(link.error());
    auto bound = bind_control_socket(io, *path);
    if (!bound) co_return std::unexpected(bound.error());
    auto build = [runtime = io.get_executor(), pool = blocking.get_executor(), &hooks, &environment, &keyring] {
        return build_state(runtime, pool, hooks, environment, keyring);
    };
    auto built = co_await run_blocking(blocking.get_executor(), std::move(build));
    if (!built) {
        remove_bound_socket_file(*bound);
        co_return std::unexpected(built.error());
    }
    const SharedState* state = &built->state;

    // The handlers go in before the daemon says it is listening: a supervisor that stops it
    // right after start must still get the orderly shutdown, not the signal's default effect.
    if (auto installed = install_shutdown_signals(signals, *state); !installed) {
        remove_bound_socket_file(*bound);
        co_return std::unexpected(installed.error());
    }
    if (*link) watch_supervisor_link(std::move(**link), *state);
    fmt::print("vantoreld listening on {}\n", path->string());
    std::fflush(stdout);
    start_vault_upkeep(**state);
    spawn_slot_summarizer(io.get_executor(), summaries_state(*state), environment);
    spawn_text_df_maintainer(io.get_executor(), indexing_state(*state));
    spawn_full_text_upkeep(io.get_executor(), indexing_state(*state));
    spawn_asr_sweeper(io.get_executor(), indexing_state(*state));

    const AcceptLimits limits{.idle_limit = hooks.idle_connection_limit()};
    auto served = co_await run_accept_loop(*bound, *state, dispatcher, limits, std::move(connection_lanes));
    // A listener that can no longer accept still ends through the orderly sequence, so the
    // session is closed and the socket file removed; the error then sets the exit status.
    co_await run_shutdown_sequence(*state, *bound);
    co_return served;
}

int run_daemon(Dispatcher dispatcher, const TestHooks& hooks, const common::Environment& environment) {
    // A write to a client that has gone must fail with an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::expected<void, ErrorChain> outcome;
    // The session keyring the state uses; it outlives the runtime's threads and the blocking pool.
    keychain::LibsecretStore keyring;
    try {
        // One context per thread, each run by that thread alone: a connection is served where it
        // was accepted, so its reads, replies and timers never wake another thread. The first
        // also runs start-up, the background and session tasks and the signal handlers.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        std::vector<std::unique_ptr<asio::io_context>> contexts;
        std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
        std::vector<asio::any_io_executor> connection_lanes;
        for (unsigned i = 0; i < cores; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            work.push_back(asio::make_work_guard(*contexts.back()));
            if (i > 0) connection_lanes.push_back(contexts.back()->get_executor());
        }
        asio::io_context& io = *contexts.front();
        asio::thread_pool blocking(std::max<std::size_t>(4, cores));
        asio::signal_set signals(io);
        std::promise<std::expected<void, ErrorChain>> finished;
        asio::co_spawn(
            asio::make_strand(io),
            daemon_main(io, std::move(connection_lanes), blocking, signals, dispatcher, hooks, environment, keyring),
            [&finished](std::exception_ptr failure, std::expected<void, ErrorChain> result) {
                if (failure) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& error) {
                        result = std::unexpected(ErrorChain::from(error.what()));
                    }
                }
                finished.set_value(std::move(result));
            });
        std::vector<std::thread> workers;
        for (const auto& context : contexts) {
            workers.emplace_back([&context = *context] {
                store::mark_runtime_thread();
                context.run();
            });
        }
        outcome = finished.get_future().get();
        work.clear();
        for (const auto& context : contexts) context->stop();
        for (auto& worker : workers) worker.join();
        blocking.stop();
        blocking.join();
    } catch (const std::exception& error) {
        daemon_log().log("Failed building the Runtime: {}", error.what());
        return 1;
    }
    if (outcome) return 0;
    log_report(outcome.error().report());
    return 1;
}

}  // namespace vantorel::daemon
