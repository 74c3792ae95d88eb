#include "vantorel/common/log.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/log_text.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "vantorel/common/utf8.hpp"
#include "vantorel/common/write_all.hpp"

namespace vantorel::common {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end a program that keeps
// the default action. The signal is held back on this thread for the write and a pending one that
// the write itself raised is taken off again, so the caller sees only a failed write.
class SigpipeHeldBack {
public:
    SigpipeHeldBack() noexcept {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_) == 0;
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

    void write_failed_with(int error) noexcept {
        if (error != EPIPE || !held_ || was_pending_) return;
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {}
    }

    ~SigpipeHeldBack() {
        if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipe_only_{};
    sigset_t previous_{};
    bool was_pending_ = false;
    bool held_ = false;
};

class StandardErrorSink final : public LogSink {
public:
    void write_line(std::string_view line) noexcept override {
        const int saved_errno = errno;
        SigpipeHeldBack held_back;
        if (const int error = write_all(STDERR_FILENO, line); error != 0) held_back.write_failed_with(error);
        errno = saved_errno;
    }
};

// The length of the UTF-8 sequence a lead byte announces; 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void append_escaped_ascii(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    }
}

}  // namespace

namespace {

// The length of the line break at `at`, or 0.
std::size_t line_break_length(std::string_view text, std::size_t at) {
    const auto byte_at = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char byte = byte_at(0);
    if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
    if (byte == '\r') return byte_at(1) == '\n' ? 2 : 1;
    if (byte == 0xC2 && byte_at(1) == 0x85) return 2;                                                // NEL
    if (byte == 0xE2 && byte_at(1) == 0x80 && (byte_at(2) == 0xA8 || byte_at(2) == 0xA9)) return 3;  // LS, PS
    return 0;
}

}  // namespace

std::vector<std::string_view> split_at_line_breaks(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = line_break_length(text, at); length > 0) {
            pieces.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::optional<std::string> escaped_log_text(std::string_view message, InvalidUtf8 invalid_utf8) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size();) {
        const auto byte = static_cast<unsigned char>(message[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                append_escaped_ascii(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(byte);
        const std::string_view sequence = message.substr(i, length);
        if (length == 0 || sequence.size() < length || !is_valid_utf8(sequence)) {
            if (invalid_utf8 == InvalidUtf8::DropLine) return std::nullopt;
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(sequence.size() > 1 ? sequence[1] : 0);
        if (byte == 0xC2 && second <= 0x9F) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", second);
        } else {
            out += sequence;
        }
        i += length;
    }
    return out;
}

LogSink& standard_error_sink() noexcept {
    // Never destroyed: threads may still log while the program's statics are torn down.
    static auto* const sink = new StandardErrorSink;
    return *sink;
}

Logger::Logger(std::string_view component, LogOptions options)
    : prefix_(component.empty() ? std::string() : std::string(component) + ": "),
      invalid_utf8_(options.invalid_utf8),
      sink_(options.sink ? *options.sink : standard_error_sink()),
      clock_(std::move(options.clock)),
      line_limit_(options.line_limit) {}

Logger::~Logger() {
    LockGuard lock(mutex_);
    emit_repeat_count();
    emit_limited_count();
}

void Logger::write(std::string_view message) noexcept {
    try {
        LockGuard lock(mutex_);
        const auto now = steady_now(clock_);
        const bool same_window = message == last_message_ && now - window_start_ < kLogRepeatWindow;
        if (same_window && copies_in_window_ >= kLogRepeatBurst) {
            ++held_back_;
            return;
        }
        if (!within_line_limit(now)) {
            ++over_limit_;
            return;
        }
        emit_repeat_count();
        if (same_window) {
            ++copies_in_window_;
        } else {
            last_message_.assign(message);
            window_start_ = now;
            copies_in_window_ = 1;
        }
        emit(message);
    } catch (...) {
        // No memory for the line or the lock: the line is dropped.
    }
}

void Logger::emit(std::string_view message) noexcept {
    try {
        auto text = escaped_log_text(message, invalid_utf8_);
        if (!text) return;
        std::string line;
        line.reserve(prefix_.size() + text->size() + 1);
        line.append(prefix_).append(*text).append("\n");
        sink_.write_line(line);
    } catch (...) {}
}

void Logger::emit_repeat_count() noexcept {
    if (held_back_ == 0) return;
    try {
        emit(fmt::format("the previous line was repeated {} more time(s)", held_back_));
    } catch (...) {}
    held_back_ = 0;
}

bool Logger::within_line_limit(std::chrono::steady_clock::time_point now) noexcept {
    if (line_limit_ == 0) return true;
    if (now - limit_window_start_ >= kLogRepeatWindow) {
        emit_limited_count();
        limit_window_start_ = now;
        lines_in_limit_window_ = 0;
    }
    if (lines_in_limit_window_ >= line_limit_) return false;
    ++lines_in_limit_window_;
    return true;
}

void Logger::emit_limited_count() noexcept {
    if (over_limit_ == 0) return;
    try {
        emit(fmt::format("{} line(s) were not written: more than {} came within {} s", over_limit_, line_limit_,
                         kLogRepeatWindow.count()));
    } catch (...) {}
    over_limit_ = 0;
}

std::string quoted_client_text(std::string_view text, std::size_t max_scalars) {
    const std::string valid = decode_utf8_lossy(text);
    const std::string_view kept = truncate_scalars(valid, max_scalars);
    std::string out = "\"";
    for (const char c : kept) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    if (kept.size() < valid.size()) fmt::format_to(std::back_inserter(out), "… ({} bytes)", text.size());
    return out;
}

}  // namespace vantorel::common
