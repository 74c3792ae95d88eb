#include "vantorel/models/process_adapter.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <system_error>
#include <tuple>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "vantorel/common/child_process.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/worker_protocol.hpp"
#include "worker_process_support.hpp"

namespace vantorel::models {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::posix::stream_descriptor;
using detail::display_path;
using detail::kAsResult;
using detail::whole_seconds;

// How much of a text an error quotes, in characters.
constexpr std::size_t kQuotedChars = 4096;
// How much of the worker's standard error is kept and copied on, and the longest line copied.
constexpr std::size_t kStderrKept = 64 * 1024;
constexpr std::size_t kStderrLineChars = 4096;

std::string opening_of(std::string_view bytes) {
    const std::string text = common::decode_utf8_lossy(bytes);
    return std::string(common::truncate_scalars(text, kQuotedChars));
}

// A stream read to its end: the first `limit` bytes kept, all of them counted.
struct Captured {
    std::string kept;
    std::uint64_t total = 0;
    std::error_code error;
};

asio::awaitable<Captured> capture(stream_descriptor stream, std::size_t limit) {
    Captured captured;
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        auto [error, size] = co_await stream.async_read_some(asio::buffer(chunk), kAsResult);
        if (size > 0) {
            captured.total += size;
            const std::size_t room = limit - captured.kept.size();
            captured.kept.append(chunk.data(), std::min(room, size));
        }
        if (error == asio::error::eof) co_return captured;
        if (error) {
            captured.error = error;
            co_return captured;
        }
    }
}

// Writes the request and closes the worker's input, so the worker sees its end.
asio::awaitable<std::error_code> send_request(stream_descriptor stream, std::string request) {
    auto [error, written] = co_await asio::async_write(stream, asio::buffer(request), kAsResult);
    if (!error && written != request.size()) error = std::make_error_code(std::errc::io_error);
    co_return error;
}

asio::awaitable<std::expected<common::ExitStatus, std::error_code>> exit_of(common::ChildProcess& child) {
    co_return co_await child.wait();
}

// What one finished worker left: the write result, both streams and the exit.
using Exchange = std::tuple<std::error_code, Captured, Captured, std::expected<common::ExitStatus, std::error_code>>;

asio::awaitable<Exchange> exchange_with(common::ChildProcess& child, stream_descriptor in, stream_descriptor out,
                                        stream_descriptor err, std::string request, std::size_t output_limit) {
    co_return co_await (send_request(std::move(in), std::move(request)) && capture(std::move(out), output_limit) &&
                        capture(std::move(err), kStderrKept) && exit_of(child));
}

// The kept part of the worker's standard error goes to the daemon's log, a log line for each of
// its lines, each cut to a bounded length, with a note of what was left out. The worker's text is
// outside input: the logger escapes what could forge or hide another line.
void copy_worker_stderr(const Captured& err, common::Logger& log) {
    if (err.total == 0) return;
    const std::string text = common::decode_utf8_lossy(err.kept);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const auto line =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto shown = common::truncate_scalars(line, kStderrLineChars);
        if (shown.size() < line.size()) {
            log.log("{} […]", shown);
        } else {
            log.write(line);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (err.total > err.kept.size()) {
        log.log("[{} more bytes of worker stderr not shown]", err.total - err.kept.size());
    }
}

std::expected<void, AdapterError> check_input_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::unexpected(
            AdapterError::asset_missing(fmt::format("input file `{}` does not exist", display_path(path))));
    }
    if (error) return std::unexpected(AdapterError::io(error));
    if (status.type() != std::filesystem::file_type::regular) {
        return std::unexpected(
            AdapterError::asset_missing(fmt::format("input `{}` is not a file", display_path(path))));
    }
    return {};
}

asio::awaitable<std::expected<void, AdapterError>> check_on_pool(std::filesystem::path path) {
    co_return check_input_file(path);
}

const std::filesystem::path* local_input_path(const ModelInput& input) {
    if (const auto* ocr = std::get_if<OcrInput>(&input)) return &ocr->image_path;
    if (const auto* asr = std::get_if<AsrInput>(&input)) return &asr->audio_path;
    return nullptr;
}

AdapterResult interpret(const ProcessAdapterConfig& config, const Exchange& exchange, common::Logger& worker_log) {
    const auto& [write_error, out, err, exit] = exchange;
    if (write_error) return std::unexpected(AdapterError::io(write_error));
    if (!exit) return std::unexpected(AdapterError::io(exit.error()));
    if (out.error) return std::unexpected(AdapterError::io(out.error));
    if (err.error) return std::unexpected(AdapterError::io(err.error));
    copy_worker_stderr(err, worker_log);
    if (!exit->success()) return std::unexpected(AdapterError::exited_unsuccessfully(opening_of(err.kept)));
    if (out.total > config.max_output_bytes) {
        return std::unexpected(AdapterError::invalid_output(fmt::format(
            "worker output was {} bytes, exceeding the {} byte limit", out.total, config.max_output_bytes)));
    }
    auto response = decode_worker_response(out.kept);
    if (!response) {
        return std::unexpected(AdapterError::invalid_output(
            fmt::format("{}; stdout was: {}", response.error().text(), opening_of(out.kept))));
    }
    if (response->protocol_version != kWorkerProtocolVersion) {
        return std::unexpected(AdapterError::invalid_output(
            fmt::format("worker protocol version {} is unsupported", response->protocol_version)));
    }
    if (response->error) {
        if (response->retryable) return std::unexpected(AdapterError::exited_unsuccessfully(*response->error));
        return std::unexpected(AdapterError::asset_missing(*response->error));
    }
    if (!response->output) {
        return std::unexpected(AdapterError::invalid_output("worker returned neither output nor error"));
    }
    const auto produced = capability_of(*response->output);
    if (produced != config.capability) {
        return std::unexpected(AdapterError::invalid_output(fmt::format(
            "worker returned {} output for {} request", message_name(produced), message_name(config.capability))));
    }
    return std::move(*response->output);
}

}  // namespace

ProcessAdapter::ProcessAdapter(ProcessAdapterConfig config, asio::any_io_executor blocking,
                               std::shared_ptr<common::Logger> worker_log)
    : config_(std::move(config)), blocking_(std::move(blocking)), worker_log_(std::move(worker_log)) {}

asio::awaitable<AdapterResult> ProcessAdapter::execute(std::string job_id, ModelInput input,
                                                       Cancellation cancellation) {
    const ModelCapability asked = capability_of(input);
    if (asked != config_.capability) {
        co_return std::unexpected(AdapterError::invalid_output(fmt::format(
            "adapter `{}` handles {}, not {}", config_.name, message_name(config_.capability), message_name(asked))));
    }

    if (const auto* path = local_input_path(input)) {
        std::expected<void, AdapterError> checked;
        try {
            checked = co_await asio::co_spawn(blocking_, check_on_pool(*path), asio::use_awaitable);
        } catch (const std::exception&) {
            checked = std::unexpected(AdapterError::io(std::string("background task failed")));
        }
        if (!checked) co_return std::unexpected(checked.error());
    }

    auto request = encode_worker_request(job_id, config_.capability, input);
    if (!request) co_return std::unexpected(AdapterError::invalid_output(request.error().text()));

    const auto executor = co_await asio::this_coro::executor;
    const common::ChildCommand command{.program = config_.executable,
                                       .args = config_.args,
                                       .working_dir = config_.working_dir,
                                       .inherited_env = config_.inherited_env,
                                       .env = config_.env};
    auto child = co_await common::ChildProcess::spawn_on(blocking_, executor, command);
    if (!child) {
        if (child.error().kind == common::SpawnError::Kind::ProgramNotFound) {
            const std::string program = display_path(config_.executable);
            co_return std::unexpected(config_.part_of_build ? AdapterError::executable_missing(program)
                                                            : AdapterError::executable_not_built(program));
        }
        co_return std::unexpected(AdapterError::io(child.error().code));
    }
    auto in = child->take_stdin();
    if (!in) co_return std::unexpected(AdapterError::exited_unsuccessfully("worker stdin was not available"));
    auto out = child->take_stdout();
    auto err = child->take_stderr();

    asio::steady_timer deadline(executor, config_.timeout);
    auto outcome = co_await (exchange_with(*child, std::move(*in), std::move(*out), std::move(*err),
                                           std::move(*request), config_.max_output_bytes) ||
                             deadline.async_wait(asio::use_awaitable) || cancellation.cancelled());
    if (outcome.index() != 0) {
        co_await child->kill_and_reap();
        if (outcome.index() == 1) co_return std::unexpected(AdapterError::timed_out(whole_seconds(config_.timeout)));
        co_return std::unexpected(AdapterError::cancelled());
    }
    co_return interpret(config_, std::get<0>(outcome), *worker_log_);
}

std::vector<SharedAdapter> local_process_adapters(const LocalWorkerPaths& paths, const asio::any_io_executor& blocking,
                                                  const common::Environment& environment) {
    // One log for the three workers' standard error, so their repeats are counted together.
    const auto worker_log = std::make_shared<common::Logger>("");
    const auto make = [&blocking, &environment, &worker_log](std::string name, ModelCapability capability,
                                                             const std::filesystem::path& program, bool part_of_build) {
        return std::make_shared<ProcessAdapter>(ProcessAdapterConfig{.name = std::move(name),
                                                                     .executable = program,
                                                                     .inherited_env = environment.variables(),
                                                                     .capability = capability,
                                                                     .part_of_build = part_of_build},
                                                blocking, worker_log);
    };
    // The speech and embedding worker is not part of this build.
    return {make("vision-ocr", ModelCapability::Ocr, paths.native_model_worker, true),
            make("qwen3-asr", ModelCapability::Asr, paths.model_worker, false),
            make("llama-embedding", ModelCapability::Embedding, paths.model_worker, false)};
}

}  // namespace vantorel::models
