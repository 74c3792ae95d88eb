#include "vantorel/models/persistent_mlx_adapter.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/child_process.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/mlx_wire.hpp"
#include "worker_process_support.hpp"

namespace vantorel::models {

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Step = std::expected<void, AdapterError>;
using detail::display_path;
using detail::kAsResult;
using detail::whole_seconds;

constexpr std::size_t kMaxResponseLineBytes = 4 * 1024 * 1024;
constexpr std::size_t kQuotedLineChars = 200;
// Repeated failed starts wait at most this many back-offs.
constexpr unsigned kMaxBackoffDoublings = 6;

std::string describe(const common::ExitStatus& status) {
    if (status.code) return fmt::format("exit status: {}", *status.code);
    return fmt::format("signal: {}", status.signal.value_or(0));
}

// What a file looks like on disk without reading it: a pack whose files all look the same
// was checked before.
using FileStamp = std::tuple<std::string, std::uintmax_t, std::int64_t, std::uint64_t>;

std::vector<FileStamp> pack_fingerprint(const std::filesystem::path& dir) {
    std::vector<FileStamp> stamps;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        stamps.emplace_back(it->path().lexically_relative(dir).native(), static_cast<std::uintmax_t>(info.st_size),
                            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                            static_cast<std::uint64_t>(info.st_ino));
    }
    std::ranges::sort(stamps);
    return stamps;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `job` on `pool`; a job that throws becomes the exception's text.
template <class Job>
asio::awaitable<std::expected<std::invoke_result_t<Job&>, std::string>> on_pool(const asio::any_io_executor& pool,
                                                                                Job job) {
    auto task = [](Job job) -> asio::awaitable<std::invoke_result_t<Job&>> { co_return job(); };
    try {
        co_return co_await asio::co_spawn(pool, task(std::move(job)), asio::use_awaitable);
    } catch (const std::exception& failure) {
        co_return std::unexpected(std::string(failure.what()));
    }
}

}  // namespace

struct WorkerProcess {
    common::ChildProcess child;
    asio::posix::stream_descriptor in;
    asio::posix::stream_descriptor out;
    // Bytes read from the worker's output that do not yet end a line.
    std::string buffered;

    [[nodiscard]] std::optional<std::uint32_t> pid() const noexcept {
        const pid_t id = child.pid();
        if (id <= 0) return std::nullopt;
        return static_cast<std::uint32_t>(id);
    }
};

struct PackVerdict {
    std::vector<FileStamp> fingerprint;
    std::optional<std::string> failure;
};

struct PersistentMlxAdapter::Runtime {
    std::optional<WorkerProcess> process;
    std::optional<Clock::time_point> restart_after;
    std::uint64_t startups = 0;
    // Starts that failed since the last good one; each doubles the next back-off.
    unsigned failed_starts = 0;
    std::optional<PackVerdict> last_check;
};

struct PersistentMlxAdapter::Attempt {
    std::expected<std::string, AdapterError> result = std::string();
    // The worker finished the exchange as the protocol says (a final, an error line or a
    // confirmed cancel), so it can take the next request.
    bool in_step = false;
    bool streamed = false;
};

namespace {

asio::awaitable<Step> write_line(WorkerProcess& worker, const std::string& line) {
    auto [error, written] = co_await asio::async_write(worker.in, asio::buffer(line), kAsResult);
    if (error) co_return std::unexpected(AdapterError::io(error));
    if (written != line.size()) co_return std::unexpected(AdapterError::io(std::make_error_code(std::errc::io_error)));
    co_return Step{};
}

std::string non_protocol(std::string_view reason, std::string_view line) {
    const std::string shown = common::decode_utf8_lossy(line);
    return fmt::format("MLX worker wrote non-protocol stdout: {}; line={}", reason,
                       common::truncate_scalars(shown, kQuotedLineChars));
}

asio::awaitable<std::expected<MlxResponse, AdapterError>> read_response(WorkerProcess& worker) {
    auto [error, size] = co_await asio::async_read_until(
        worker.out, asio::dynamic_buffer(worker.buffered, kMaxResponseLineBytes), '\n', kAsResult);
    if (error == asio::error::not_found) {
        co_return std::unexpected(AdapterError::invalid_output(
            non_protocol(fmt::format("a line is longer than {} bytes", kMaxResponseLineBytes), worker.buffered)));
    }
    if (error && error != asio::error::eof) co_return std::unexpected(AdapterError::io(error));
    if (error == asio::error::eof) {
        if (worker.buffered.empty()) {
            std::string suffix;
            if (auto exited = worker.child.try_wait(); exited && *exited)
                suffix = fmt::format(" ({})", describe(**exited));
            co_return std::unexpected(AdapterError::exited_unsuccessfully("MLX worker closed stdout" + suffix));
        }
        size = worker.buffered.size();
    }
    const std::string line = worker.buffered.substr(0, size);
    worker.buffered.erase(0, size);
    auto response = decode_mlx_response(line);
    if (!response) co_return std::unexpected(AdapterError::invalid_output(non_protocol(response.error().text(), line)));
    co_return std::move(*response);
}

std::optional<AdapterError> validate_response(const MlxResponse& response, std::string_view expected_id) {
    if (response.v != kMlxProtocolVersion) {
        return AdapterError::invalid_output(fmt::format("MLX worker protocol {} is unsupported", response.v));
    }
    if (response.request_id != expected_id) {
        return AdapterError::invalid_output(
            fmt::format("MLX worker response id `{}` did not match `{}`", response.request_id, expected_id));
    }
    return std::nullopt;
}

AdapterError response_error(const MlxResponse& response, std::string_view fallback) {
    return AdapterError::exited_unsuccessfully(response.error.value_or(std::string(fallback)));
}

std::vector<ChatMessage> mlx_messages(const LlmInput& input) {
    std::vector<ChatMessage> messages;
    if (input.system && !common::trim_white_space(*input.system).empty()) messages.push_back({"system", *input.system});
    messages.push_back({"user", input.prompt});
    return messages;
}

asio::awaitable<std::expected<WorkerProcess, AdapterError>> spawn_worker(const PersistentMlxConfig& config,
                                                                         const asio::any_io_executor& blocking) {
    const common::ChildCommand command{.program = config.executable,
                                       .args = config.args,
                                       .inherited_env = config.inherited_env,
                                       .stderr_mode = common::ChildStdio::Inherit};
    auto child = co_await common::ChildProcess::spawn_on(blocking, co_await asio::this_coro::executor, command);
    if (!child) {
        co_return std::unexpected(child.error().kind == common::SpawnError::Kind::ProgramNotFound
                                      ? AdapterError::executable_missing(display_path(config.executable))
                                      : AdapterError::io(child.error().code));
    }
    auto in = child->take_stdin();
    auto out = child->take_stdout();
    co_return WorkerProcess{.child = std::move(*child), .in = std::move(*in), .out = std::move(*out)};
}

// Asks a new worker to load the pack's model and waits for it to be ready; the runtime it
// names.
asio::awaitable<std::expected<std::optional<std::string>, AdapterError>> load_model(WorkerProcess& worker,
                                                                                    const PersistentMlxConfig& config,
                                                                                    const std::string& load_id) {
    const std::string load_request = encode_mlx_load(load_id, display_path(config.model_dir));
    if (auto written = co_await write_line(worker, load_request); !written) co_return std::unexpected(written.error());
    asio::steady_timer deadline(co_await asio::this_coro::executor, config.startup_timeout);
    auto reply = co_await (read_response(worker) || deadline.async_wait(asio::use_awaitable));
    if (reply.index() == 1) co_return std::unexpected(AdapterError::timed_out(whole_seconds(config.startup_timeout)));
    auto& response = std::get<0>(reply);
    if (!response) co_return std::unexpected(response.error());
    if (auto invalid = validate_response(*response, load_id)) co_return std::unexpected(*invalid);
    if (response->kind != "ready")
        co_return std::unexpected(response_error(*response, "MLX worker did not become ready"));
    co_return std::move(response->runtime);
}

using Attempt = PersistentMlxAdapter::Attempt;

Attempt failed_attempt(AdapterError error) {
    Attempt attempt;
    attempt.result = std::unexpected(std::move(error));
    return attempt;
}

// Waits for the one reply to a cancel line.
asio::awaitable<Attempt> cancel_exchange(WorkerProcess& worker, const std::string& job_id) {
    if (auto written = co_await write_line(worker, encode_mlx_cancel(job_id)); !written) {
        co_return failed_attempt(written.error());
    }
    auto response = co_await read_response(worker);
    if (!response) co_return failed_attempt(response.error());
    if (auto invalid = validate_response(*response, job_id)) co_return failed_attempt(*invalid);
    if (response->kind != "cancelled") {
        co_return failed_attempt(response_error(*response, "MLX worker did not acknowledge cancellation"));
    }
    Attempt ended = failed_attempt(AdapterError::cancelled());
    ended.in_step = true;
    co_return ended;
}

// The end of a generation that a reply other than a delta makes.
Attempt ended_by(MlxResponse& response) {
    Attempt ended;
    ended.in_step = true;
    if (response.kind == "final") {
        std::string cleaned = normalize_model_output(response.text.value_or(std::string()));
        if (cleaned.empty()) {
            ended.result = std::unexpected(AdapterError::invalid_output("MLX worker returned empty text"));
        } else {
            ended.result = std::move(cleaned);
        }
    } else if (response.kind == "error") {
        ended.result = std::unexpected(response_error(response, "MLX generation failed"));
    } else {
        ended.in_step = false;
        ended.result = std::unexpected(
            AdapterError::invalid_output(fmt::format("unexpected MLX worker response kind `{}`", response.kind)));
    }
    return ended;
}

// Reads the generation's replies, passing its partial text on to `sink`, until it ends or is
// cancelled; `streamed` notes the first piece passed on.
asio::awaitable<Attempt> read_generation(WorkerProcess& worker, const std::string& job_id,
                                         std::optional<LlmDeltaSender>& sink, const Cancellation& cancellation,
                                         bool& streamed) {
    for (;;) {
        auto next = co_await (read_response(worker) || cancellation.cancelled());
        if (next.index() == 1) co_return co_await cancel_exchange(worker, job_id);
        auto& response = std::get<0>(next);
        if (!response) co_return failed_attempt(response.error());
        if (auto invalid = validate_response(*response, job_id)) co_return failed_attempt(*invalid);
        if (response->kind != "delta") co_return ended_by(*response);
        if (!sink || !response->text || response->text->empty()) continue;
        streamed = true;
        // A listener that stopped reading cannot hold the job past its cancellation.
        LlmDelta piece{std::move(*response->text), false};
        auto sent = co_await (sink->send(std::move(piece)) || cancellation.cancelled());
        if (sent.index() == 1) co_return co_await cancel_exchange(worker, job_id);
        if (!std::get<0>(sent)) sink.reset();
    }
}

}  // namespace

bool mlx_kv_cache_from_environment(const common::Environment& environment) {
    const auto raw = environment.value("VANTOREL_MLX_ENABLE_KV_CACHE");
    if (!raw || !common::is_valid_utf8(*raw)) return true;
    return common::trim_white_space(*raw) != "0";
}

PersistentMlxAdapter::PersistentMlxAdapter(PersistentMlxConfig config, asio::any_io_executor blocking)
    : config_(std::move(config)), blocking_(std::move(blocking)), runtime_(std::make_unique<Runtime>()) {}

PersistentMlxAdapter::~PersistentMlxAdapter() = default;

MlxWorkerHealth PersistentMlxAdapter::health() const {
    common::LockGuard lock(health_mutex_);
    return health_;
}

void PersistentMlxAdapter::set_health(PackState state, std::optional<std::uint32_t> pid,
                                      std::optional<std::string> runtime, std::optional<std::string> last_error) {
    common::LockGuard lock(health_mutex_);
    health_ = MlxWorkerHealth{state, pid, std::move(runtime), std::move(last_error)};
}

asio::awaitable<AdapterResult> PersistentMlxAdapter::execute_streaming(std::string job_id, ModelInput input,
                                                                       std::optional<LlmDeltaSender> sink,
                                                                       Cancellation cancellation) {
    const auto* llm = std::get_if<LlmInput>(&input);
    if (llm == nullptr) co_return std::unexpected(AdapterError::invalid_output("MLX adapter received a non-LLM input"));
    auto lock = co_await worker_lock_.lock();
    if (auto started = co_await ensure_started(); !started) co_return std::unexpected(started.error());

    const auto messages = mlx_messages(*llm);
    const std::string first_request = encode_mlx_generate(job_id, messages, config_.use_kv_cache);
    Attempt attempt = co_await run_generate(job_id, first_request, std::move(sink), cancellation);
    // Only a worker that answered cleanly is asked again, without its cache.
    if (!attempt.result && config_.use_kv_cache && attempt.in_step && !attempt.streamed &&
        attempt.result.error().kind() != AdapterError::Kind::Cancelled) {
        const std::string retry_request = encode_mlx_generate(job_id, messages, false);
        attempt = co_await run_generate(job_id, retry_request, std::nullopt, cancellation);
    }
    if (attempt.result) {
        set_health(PackState::Ready, runtime_->process->pid(), health().runtime);
        co_return LlmOutput{.text = std::move(*attempt.result)};
    }
    const AdapterError& error = attempt.result.error();
    const auto kind = error.kind();
    if (!attempt.in_step || kind == AdapterError::Kind::TimedOut || kind == AdapterError::Kind::ExitedUnsuccessfully ||
        kind == AdapterError::Kind::Io) {
        co_await fail_worker(error);
    } else {
        set_health(PackState::Ready, runtime_->process->pid(), health().runtime);
    }
    co_return std::unexpected(error);
}

asio::awaitable<void> PersistentMlxAdapter::shutdown() {
    auto lock = co_await worker_lock_.lock();
    Runtime& runtime = *runtime_;
    if (runtime.process) {
        co_await runtime.process->child.kill_and_reap();
        runtime.process.reset();
    }
    runtime.restart_after.reset();
    runtime.failed_starts = 0;
    set_health(PackState::NotDownloaded);
}

void PersistentMlxAdapter::note_failed_start(const AdapterError& error) {
    Runtime& runtime = *runtime_;
    const unsigned doublings = std::min(runtime.failed_starts, kMaxBackoffDoublings);
    runtime.failed_starts = std::min(runtime.failed_starts + 1, kMaxBackoffDoublings + 1);
    runtime.restart_after = common::steady_now(config_.clock) + config_.restart_backoff * (1u << doublings);
    set_health(PackState::Failed, std::nullopt, std::nullopt, error.text());
}

std::expected<bool, AdapterError> PersistentMlxAdapter::worker_running() {
    Runtime& runtime = *runtime_;
    if (!runtime.process) return false;
    auto exited = runtime.process->child.try_wait();
    if (!exited) {
        runtime.process.reset();
        return std::unexpected(AdapterError::io(exited.error()));
    }
    if (!*exited) return true;
    runtime.process.reset();
    set_health(PackState::Failed, std::nullopt, std::nullopt,
               fmt::format("MLX worker exited with {}", describe(**exited)));
    return false;
}

asio::awaitable<std::expected<void, AdapterError>> PersistentMlxAdapter::ensure_started() {
    Runtime& runtime = *runtime_;
    auto running = worker_running();
    if (!running) co_return std::unexpected(std::move(running.error()));
    if (*running) co_return Step{};
    if (runtime.restart_after && common::steady_now(config_.clock) < *runtime.restart_after) {
        co_return std::unexpected(AdapterError::exited_unsuccessfully("MLX worker restart is waiting for backoff"));
    }
    if (auto verified = co_await verify_model(); !verified) co_return std::unexpected(verified.error());

    auto worker = co_await spawn_worker(config_, blocking_);
    if (!worker) {
        // Like a failed load: the health must not stay at the check that passed before.
        note_failed_start(worker.error());
        co_return std::unexpected(std::move(worker.error()));
    }
    if (runtime.startups < std::numeric_limits<std::uint64_t>::max()) ++runtime.startups;
    auto loaded = co_await load_model(*worker, config_, fmt::format("startup-{}", runtime.startups));
    if (!loaded) {
        // The new worker is killed as it goes; the next start waits out the back-off.
        note_failed_start(loaded.error());
        co_return std::unexpected(std::move(loaded.error()));
    }
    set_health(PackState::Ready, worker->pid(), std::move(*loaded));
    runtime.restart_after.reset();
    runtime.failed_starts = 0;
    runtime.process.emplace(std::move(*worker));
    co_return Step{};
}

asio::awaitable<std::expected<void, AdapterError>> PersistentMlxAdapter::verify_model() {
    if (!config_.verify_files) co_return Step{};
    const auto marker_path = config_.model_dir / ".vantorel-ready.json";
    auto read_marker = [marker_path] { return read_text_file(marker_path); };
    auto marker = co_await on_pool(blocking_, std::move(read_marker));
    if (marker && !*marker) marker = std::unexpected(marker->error());
    if (!marker) {
        co_return std::unexpected(AdapterError::asset_missing(
            fmt::format("{} is not ready: {}", display_path(config_.model_dir), marker.error())));
    }
    auto document = common::read_json_document(**marker);
    if (!document) {
        co_return std::unexpected(
            AdapterError::asset_missing(fmt::format("ready marker is invalid: {}", document.error().text())));
    }
    const auto revision = document->is_object() ? document->find("revision") : document->end();
    if (revision == document->end() || !revision->is_string() ||
        revision->get_ref<const std::string&>() != config_.revision) {
        co_return std::unexpected(
            AdapterError::asset_missing(fmt::format("model revision does not match {}", config_.revision)));
    }
    set_health(PackState::Verifying);

    // A pack that looks as it did at the last check gets that check's verdict again.
    auto check = [dir = config_.model_dir, verify = config_.verify_files, last = runtime_->last_check] {
        PackVerdict verdict{.fingerprint = pack_fingerprint(dir)};
        if (last && last->fingerprint == verdict.fingerprint) return *last;
        if (auto checked = verify(dir); !checked) verdict.failure = checked.error().text();
        return verdict;
    };
    auto verdict = co_await on_pool(blocking_, std::move(check));
    if (!verdict) {
        auto error =
            AdapterError::exited_unsuccessfully(fmt::format("model verification task failed: {}", verdict.error()));
        set_health(PackState::Failed, std::nullopt, std::nullopt, error.text());
        co_return std::unexpected(error);
    }
    runtime_->last_check = *verdict;
    if (verdict->failure) {
        auto error = AdapterError::asset_missing(*verdict->failure);
        set_health(PackState::Failed, std::nullopt, std::nullopt, error.text());
        co_return std::unexpected(error);
    }
    co_return Step{};
}

asio::awaitable<PersistentMlxAdapter::Attempt> PersistentMlxAdapter::run_generate(const std::string& job_id,
                                                                                  const std::string& request,
                                                                                  std::optional<LlmDeltaSender> sink,
                                                                                  const Cancellation& cancellation) {
    WorkerProcess& worker = *runtime_->process;
    if (auto written = co_await write_line(worker, request); !written) co_return failed_attempt(written.error());
    set_health(PackState::InUse, worker.pid(), health().runtime);

    bool streamed = false;
    asio::steady_timer deadline(co_await asio::this_coro::executor, config_.request_timeout);
    auto outcome = co_await (read_generation(worker, job_id, sink, cancellation, streamed) ||
                             deadline.async_wait(asio::use_awaitable));
    Attempt attempt = outcome.index() == 1
                          ? failed_attempt(AdapterError::timed_out(whole_seconds(config_.request_timeout)))
                          : std::move(std::get<0>(outcome));
    attempt.streamed = streamed;
    co_return attempt;
}

asio::awaitable<void> PersistentMlxAdapter::fail_worker(const AdapterError& error) {
    Runtime& runtime = *runtime_;
    const std::string text = error.text();
    if (runtime.process) {
        co_await runtime.process->child.kill_and_reap();
        runtime.process.reset();
    }
    runtime.restart_after = common::steady_now(config_.clock) + config_.restart_backoff;
    set_health(PackState::Failed, std::nullopt, std::nullopt, text);
}

}  // namespace vantorel::models
