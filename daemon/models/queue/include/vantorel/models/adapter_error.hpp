// The one error type of every model adapter. The kind says what the queue does with the job
// (retry it, fail it at once, or end quietly because it was cancelled); the text carries the
// detail. A time-out fails the job at once: the stall it found would only be waited out again.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vantorel::models {

enum class RetryClass : std::uint8_t { Retry, FailNow, Cancelled };

class AdapterError {
public:
    enum class Kind : std::uint8_t {
        ExecutableMissing,
        // The program of a worker this build does not have.
        ExecutableNotBuilt,
        AssetMissing,
        TimedOut,
        Cancelled,
        ExitedUnsuccessfully,
        InvalidOutput,
        Io,
    };

    [[nodiscard]] static AdapterError executable_missing(std::string program);
    [[nodiscard]] static AdapterError executable_not_built(std::string program);
    [[nodiscard]] static AdapterError asset_missing(std::string detail);
    // "model worker timed out after {seconds}s".
    [[nodiscard]] static AdapterError timed_out(std::uint64_t seconds);
    // A request its own deadline ended, said in `text` whole.
    [[nodiscard]] static AdapterError timed_out(std::string text);
    [[nodiscard]] static AdapterError cancelled();
    [[nodiscard]] static AdapterError exited_unsuccessfully(std::string detail);
    [[nodiscard]] static AdapterError invalid_output(std::string detail);
    [[nodiscard]] static AdapterError io(std::error_code error);
    // An I/O failure known only by its text ("background task failed").
    [[nodiscard]] static AdapterError io(std::string detail);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] RetryClass retry_class() const noexcept;
    // The display text, e.g. "model worker timed out after 300s".
    [[nodiscard]] std::string text() const;

private:
    AdapterError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    // The payload as it is shown: a path, a text (a time-out's whole), or the I/O error's message.
    std::string detail_;
};

}  // namespace vantorel::models
