#include "vantorel/common/log.hpp"
#include "vantorel/platform_linux/capture_backend.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/buffer.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "vantorel/common/bounded_channel.hpp"
#include "vantorel/common/child_process.hpp"
#include "vantorel/common/one_shot.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::platform_linux {
// The backend's own lines, and the helpers' standard error under one line limit for all of them.
// Shared with the reader and copying tasks, which may outlive the backend by a few lines.
struct CaptureLogs {
    common::Logger capture{"capture"};
    // Its lines keep the helper's own prefix.
    common::Logger helper_errors{"", {.line_limit = kHelperLogLineLimit}};
};

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;
using EntrySender = common::ChannelSender<CaptureEntry>;
using CaptureResult = std::expected<void, CaptureError>;

constexpr auto kExitWait = std::chrono::seconds(10);
constexpr auto kReaderWait = std::chrono::seconds(10);
constexpr std::size_t kReadBufferBytes = 8 * 1024;

std::string describe(const common::ExitStatus& status) {
    if (status.code) return fmt::format("exit status: {}", *status.code);
    const char* name = ::sigabbrev_np(*status.signal);
    if (name == nullptr) return fmt::format("signal: {}", *status.signal);
    return fmt::format("signal: {} (SIG{})", *status.signal, name);
}

// Takes the line, not the command: callers encode into a named value first (co_await_operand.hpp).
asio::awaitable<CaptureResult> write_line(asio::posix::stream_descriptor& pipe, std::string line,
                                          std::chrono::seconds wait) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    auto outcome = co_await (asio::async_write(pipe, asio::buffer(line), as_tuple(asio::use_awaitable)) ||
                             timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
        co_return std::unexpected(
            CaptureError::io(fmt::format("the capture helper has taken no command for {} seconds", wait.count())));
    }
    auto [error, written] = std::get<0>(outcome);
    (void)written;
    if (error) co_return std::unexpected(CaptureError::io(error.message()));
    co_return CaptureResult{};
}

asio::awaitable<std::expected<void, common::FileError>> make_private_directory(std::filesystem::path dir) {
    co_return common::ensure_private_directory(dir);
}

// What the reader does with one complete line: false once nothing more should be read.
// A line that is not UTF-8 is one bad line like any other that does not decode: the consumer
// skips it, and only a run of them ends the recording.
asio::awaitable<bool> take_line(std::string_view line, EntrySender& sender, const std::filesystem::path& staging,
                                common::Logger& log) {
    if (!common::is_valid_utf8(line)) {
        CaptureEntry refused = std::unexpected(
            CaptureError::invalid_json(common::decode_utf8_lossy(line), "stream did not contain valid UTF-8"));
        co_return co_await sender.send(std::move(refused));
    }
    // Helper lines are not copied to the log: the consumer logs what matters of each (a warning
    // once, a line that does not decode as skipped).
    auto decoded = decode_capture_event(line);
    if (!decoded) {
        CaptureEntry refused = std::unexpected(CaptureError::invalid_json(std::string(line), decoded.error()));
        co_return co_await sender.send(std::move(refused));
    }
    if (const auto* artifact = std::get_if<CaptureEvent::Artifact>(&decoded->value)) {
        if (!staged_file_name(artifact->path, staging)) {
            log.log("refused an artifact outside the staging directory: {}", artifact->path.native());
            co_return true;
        }
    }
    CaptureEntry event = std::move(*decoded);
    co_return co_await sender.send(std::move(event));
}

void report_dropped_line(common::Logger& log, std::uint64_t bytes) {
    log.log("dropped a shim stdout line of {} bytes (the limit is {})", bytes, kMaxHelperLineBytes);
}

std::string_view without_carriage_return(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Copies the helper's standard error to the log until the helper closes it: a line at a time,
// each cut to its first bytes with its length said, so that a chatty helper cannot flood the log.
asio::awaitable<void> log_helper_errors(asio::posix::stream_descriptor errors, std::shared_ptr<CaptureLogs> logs) {
    std::array<char, kReadBufferBytes> buffer{};
    std::string line;
    std::uint64_t line_bytes = 0;
    const auto write_line = [&] {
        std::string_view kept = without_carriage_return(line);
        if (line_bytes > line.size()) {
            line.resize(kept.size());
            fmt::format_to(std::back_inserter(line), "… ({} bytes)", line_bytes);
            kept = line;
        }
        logs->helper_errors.write(kept);
        line.clear();
        line_bytes = 0;
    };
    for (;;) {
        auto [error, count] = co_await errors.async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
        if (error) break;
        std::string_view chunk(buffer.data(), count);
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            line.append(piece.substr(0, kMaxHelperLogLineBytes - std::min(line.size(), kMaxHelperLogLineBytes)));
            line_bytes += piece.size();
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            write_line();
        }
    }
    if (line_bytes > 0) write_line();
}

// The reader task of one helper. An over-long line is counted, never held, and dropped once
// its end arrives.
asio::awaitable<void> read_helper_output(asio::posix::stream_descriptor output, EntrySender sender,
                                         std::filesystem::path staging, std::shared_ptr<CaptureLogs> logs) {
    std::array<char, kReadBufferBytes> buffer{};
    std::string line;
    std::optional<std::uint64_t> dropping;  // bytes of an over-long line seen so far
    for (;;) {
        auto [error, count] = co_await output.async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
        if (error == asio::error::eof) break;
        if (error) {
            CaptureEntry failure = std::unexpected(CaptureError::io(error.message()));
            (void)co_await sender.send(std::move(failure));
            co_return;
        }
        std::string_view chunk(buffer.data(), count);
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (dropping) {
                *dropping += piece.size();
            } else if (line.size() + piece.size() > kMaxHelperLineBytes) {
                dropping = line.size() + piece.size();
                std::string().swap(line);
            } else {
                line.append(piece);
            }
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            if (dropping) {
                report_dropped_line(logs->capture, *std::exchange(dropping, std::nullopt));
                continue;
            }
            if (!co_await take_line(without_carriage_return(line), sender, staging, logs->capture)) co_return;
            line.clear();
        }
    }
    if (dropping) {
        report_dropped_line(logs->capture, *dropping);
    } else if (!line.empty()) {
        (void)co_await take_line(without_carriage_return(line), sender, staging, logs->capture);
    }
}

// The running reader task: it finishes (the signal fires) once it has queued the helper's last
// line; a failure it ended with is kept for the stop that waits for it.
struct ReaderTask {
    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<asio::cancellation_signal> cancel;
    common::OneShotReceiver finished;
    std::shared_ptr<std::optional<std::string>> failure;

    void request_cancel() const {
        asio::post(strand, [cancel = cancel] { cancel->emit(asio::cancellation_type::terminal); });
    }
};

ReaderTask start_reader(const asio::any_io_executor& executor, asio::posix::stream_descriptor output,
                        EntrySender sender, std::filesystem::path staging, std::shared_ptr<CaptureLogs> logs) {
    auto strand = asio::make_strand(executor);
    auto cancel = std::make_shared<asio::cancellation_signal>();
    auto [done, finished] = common::make_one_shot(executor);
    auto failure = std::make_shared<std::optional<std::string>>();
    asio::co_spawn(
        strand, read_helper_output(std::move(output), std::move(sender), std::move(staging), std::move(logs)),
        asio::bind_cancellation_slot(cancel->slot(),
                                     [cancel, failure, done = std::make_shared<common::OneShotSender>(std::move(done))](
                                         std::exception_ptr thrown) {
                                         if (thrown) {
                                             try {
                                                 std::rethrow_exception(thrown);
                                             } catch (const std::exception& error) {
                                                 *failure = error.what();
                                             } catch (...) {
                                                 *failure = "unknown error";
                                             }
                                         }
                                         (void)done->fire();
                                     }));
    return ReaderTask{std::move(strand), std::move(cancel), std::move(finished), std::move(failure)};
}

}  // namespace

struct CaptureEventStream::State {
    explicit State(common::ChannelReceiver<CaptureEntry> events) : receiver(std::move(events)) {}

    common::AsyncMutex lock;
    common::ChannelReceiver<CaptureEntry> receiver;  // used only under lock
};

asio::awaitable<std::optional<CaptureEntry>> CaptureEventStream::next_event() const {
    const auto state = state_;
    if (!state) co_return std::nullopt;
    auto held = co_await state->lock.lock();
    co_return co_await state->receiver.receive();
}

struct LinuxCaptureBackend::RunningShim {
    common::ChildProcess child;
    std::optional<asio::posix::stream_descriptor> stdin_pipe;
    std::optional<ReaderTask> reader;
};

LinuxCaptureBackend::LinuxCaptureBackend(asio::any_io_executor executor, asio::any_io_executor blocking,
                                         CaptureConfig config)
    : executor_(std::move(executor)),
      blocking_(std::move(blocking)),
      config_(std::move(config)),
      record_audio_(config_.record_audio),
      logs_(std::make_shared<CaptureLogs>()) {}

LinuxCaptureBackend::~LinuxCaptureBackend() = default;

bool LinuxCaptureBackend::record_audio() const noexcept {
    return record_audio_.load(std::memory_order_relaxed);
}

void LinuxCaptureBackend::set_record_audio(bool record) noexcept {
    record_audio_.store(record, std::memory_order_relaxed);
}

asio::awaitable<std::expected<CaptureEventStream, CaptureError>> LinuxCaptureBackend::start_capture() {
    if (auto valid = config_.validate(); !valid) co_return std::unexpected(std::move(valid.error()));
    auto held = co_await running_mutex_.lock();
    if (running_) co_return std::unexpected(CaptureError::already_running());

    auto made = co_await asio::co_spawn(blocking_, make_private_directory(config_.output_dir), asio::use_awaitable);
    if (!made) co_return std::unexpected(CaptureError::io(made.error().text()));

    const bool audio = record_audio();
    const common::ChildCommand command{
        .program = config_.shim_path,
        .args = config_.shim_arguments(audio ? AudioCapture::On : AudioCapture::Off),
        .inherited_env = config_.inherited_env,
        .stdin_mode = common::ChildStdio::Pipe,
        .stdout_mode = common::ChildStdio::Pipe,
        .stderr_mode = common::ChildStdio::Pipe,
    };
    logs_->capture.log("spawning {} --output-dir {} audio={}", config_.shim_path.string(), config_.output_dir.string(),
                       audio);
    auto child = co_await common::ChildProcess::spawn_on(blocking_, executor_, command);
    if (!child) co_return std::unexpected(CaptureError::spawn(config_.shim_path, child.error().code.message()));
    logs_->capture.log("shim pid Some({})", child->pid());
    if (auto errors = child->take_stderr())
        asio::co_spawn(executor_, log_helper_errors(std::move(*errors), logs_), asio::detached);

    auto shim = std::make_unique<RunningShim>(RunningShim{std::move(*child), std::nullopt, std::nullopt});
    shim->stdin_pipe = shim->child.take_stdin();
    if (!shim->stdin_pipe) co_return std::unexpected(CaptureError::io("capture shim stdin was not piped"));
    // A helper that fails at once can exit before it reads its first command. Its stream still
    // holds the line that says why, which tells the user more than the broken pipe; and a helper
    // that cannot read commands withholds audio and takes no still.
    if (auto sent = co_await write_excluded_bundles(*shim); !sent) {
        logs_->capture.log("first exclusion list not delivered: {}", sent.error().text());
    }
    auto output = shim->child.take_stdout();
    if (!output) co_return std::unexpected(CaptureError::io("capture shim stdout was not piped"));

    auto [sender, receiver] = common::make_bounded_channel<CaptureEntry>(kCaptureEventCapacity);
    shim->reader = start_reader(executor_, std::move(*output), std::move(sender), config_.output_dir, logs_);
    running_ = std::move(shim);
    co_return CaptureEventStream(std::make_shared<CaptureEventStream::State>(std::move(receiver)));
}

asio::awaitable<CaptureResult> LinuxCaptureBackend::capture_screen(std::string request_id) {
    if (request_id.empty() || request_id.find_first_of("\r\n") != std::string::npos) {
        co_return std::unexpected(CaptureError::invalid_config("request_id must be non-empty and single-line"));
    }
    auto held = co_await running_mutex_.lock();
    if (!running_) co_return std::unexpected(CaptureError::not_running());
    std::string line = encode_shim_command({ShimCommand::CaptureScreen{std::move(request_id)}});
    co_return co_await write_line(*running_->stdin_pipe, std::move(line), config_.command_wait);
}

asio::awaitable<CaptureResult> LinuxCaptureBackend::set_excluded_bundle_ids(std::vector<std::string> bundle_ids) {
    {
        common::LockGuard list(excluded_mutex_);
        if (excluded_bundle_ids_ == bundle_ids) co_return CaptureResult{};
        excluded_bundle_ids_ = std::move(bundle_ids);
    }
    auto held = co_await running_mutex_.lock();
    if (!running_) co_return CaptureResult{};
    co_return co_await write_excluded_bundles(*running_);
}

asio::awaitable<CaptureResult> LinuxCaptureBackend::write_excluded_bundles(RunningShim& shim) {
    std::string line;
    {
        common::LockGuard list(excluded_mutex_);
        line = encode_shim_command({ShimCommand::SetExcludedBundles{excluded_bundle_ids_}});
    }
    co_return co_await write_line(*shim.stdin_pipe, std::move(line), config_.command_wait);
}

asio::awaitable<CaptureResult> LinuxCaptureBackend::stop_capture() {
    auto held = co_await running_mutex_.lock();
    // From here on the backend is idle, whatever the outcome; dropping `shim` kills the helper.
    std::unique_ptr<RunningShim> shim = std::move(running_);
    if (!shim) co_return std::unexpected(CaptureError::not_running());
    std::string stop_line = encode_shim_command({ShimCommand::Stop{}});
    if (auto sent = co_await write_line(*shim->stdin_pipe, std::move(stop_line), config_.command_wait); !sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    shim->stdin_pipe.reset();

    asio::steady_timer timer(executor_, kExitWait);
    auto exited = co_await (shim->child.wait() || timer.async_wait(asio::use_awaitable));
    if (exited.index() == 1) co_return std::unexpected(CaptureError::stop_timeout());
    const auto status = std::get<0>(std::move(exited));
    if (!status) co_return std::unexpected(CaptureError::io(status.error().message()));

    timer.expires_after(kReaderWait);
    auto read = co_await (shim->reader->finished.wait() || timer.async_wait(asio::use_awaitable));
    if (read.index() == 1) {
        // The reader is held back by a full stream. It ends as soon as it takes the cancel, and the
        // event it held goes with it; until then it would go on handing events to whoever drains
        // the stream, so the stop returns only once it has ended.
        shim->reader->request_cancel();
        timer.expires_after(kReaderWait);
        (void)co_await (shim->reader->finished.wait() || timer.async_wait(asio::use_awaitable));
        co_return std::unexpected(CaptureError::stop_timeout());
    }
    if (*shim->reader->failure) {
        co_return std::unexpected(
            CaptureError::io(fmt::format("capture event reader failed: {}", **shim->reader->failure)));
    }
    if (!status->success()) {
        co_return std::unexpected(CaptureError::io(fmt::format("capture shim exited with {}", describe(*status))));
    }
    co_return CaptureResult{};
}

}  // namespace vantorel::platform_linux
