// The logging facility of every program: plain lines "<component>: <message>" on standard error,
// no time stamp and no level. A line is always one line: control characters in the message are
// escaped, so text that came from outside cannot forge or hide other lines. A message repeated
// back to back is written a few times and then only counted until the window closes or another
// message comes. A logger may also be given a limit of lines for each such window: the lines past it
// are only counted, and the count is written with the first line of a later window (or when the
// logger ends). Logging never fails its caller: a full disk, a closed or broken standard error
// and a formatting failure all drop the line silently, and a broken pipe raises no SIGPIPE.
// Threading: one Logger is safe to use from any number of threads; each line leaves in one write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::common {

// Where finished lines go; the default is standard error.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Receives one whole line, its line feed included.
    virtual void write_line(std::string_view line) noexcept = 0;
};

[[nodiscard]] LogSink& standard_error_sink() noexcept;

enum class InvalidUtf8 {
    Escape,    // each byte of an ill-formed sequence is written as \xNN
    DropLine,  // the line is not written at all
};

struct LogOptions {
    InvalidUtf8 invalid_utf8 = InvalidUtf8::Escape;
    LogSink* sink = nullptr;  // standard error when null
    SteadyClock clock;        // the steady clock when empty
    // Lines written in each window of kLogRepeatWindow at most; 0 for no limit.
    std::size_t line_limit = 0;
};

// Back-to-back copies of one message written before the rest of the window is only counted.
inline constexpr std::size_t kLogRepeatBurst = 3;
inline constexpr std::chrono::seconds kLogRepeatWindow{10};

class Logger {
public:
    // An empty component writes the message without a prefix.
    explicit Logger(std::string_view component, LogOptions options = {});
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    // Reports a repeat count still pending.
    ~Logger();

    template <typename... Args>
    void log(fmt::format_string<Args...> format, Args&&... args) noexcept {
        try {
            write(fmt::format(format, std::forward<Args>(args)...));
        } catch (...) {
            // A line that cannot be built (no memory) is dropped, like one that cannot be written.
        }
    }

    void write(std::string_view message) noexcept;

private:
    // Each runs with mutex_ held, so that lines of one logger leave in the order they were decided.
    void emit(std::string_view message) noexcept REQUIRES(mutex_);
    void emit_repeat_count() noexcept REQUIRES(mutex_);
    // Whether the line limit lets one more line out now; opens a new window when the last is over.
    bool within_line_limit(std::chrono::steady_clock::time_point now) noexcept REQUIRES(mutex_);
    void emit_limited_count() noexcept REQUIRES(mutex_);

    const std::string prefix_;
    const InvalidUtf8 invalid_utf8_;
    LogSink& sink_;
    const SteadyClock clock_;
    const std::size_t line_limit_;

    Mutex mutex_;
    // The last message given, the start of its window, how often it came in that window, and
    // how many of those copies were held back.
    std::string last_message_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point window_start_ GUARDED_BY(mutex_){};
    std::size_t copies_in_window_ GUARDED_BY(mutex_) = 0;
    std::size_t held_back_ GUARDED_BY(mutex_) = 0;
    // The window of the line limit, the lines written in it and those it held back.
    std::chrono::steady_clock::time_point limit_window_start_ GUARDED_BY(mutex_){};
    std::size_t lines_in_limit_window_ GUARDED_BY(mutex_) = 0;
    std::size_t over_limit_ GUARDED_BY(mutex_) = 0;
};

// Text a client or another program sent, for a log line: in double quotes, a quotation mark or
// backslash inside escaped, and cut after max_scalars characters with "…" and the full length
// in bytes appended, so a hostile peer cannot flood the log through one field.
inline constexpr std::size_t kClientTextCap = 200;
[[nodiscard]] std::string quoted_client_text(std::string_view text, std::size_t max_scalars = kClientTextCap);

}  // namespace vantorel::common
