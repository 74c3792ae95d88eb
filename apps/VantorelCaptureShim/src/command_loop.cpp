#include "vantorel/shim/command_loop.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include <fmt/format.h>
#include "vantorel/shim_audio/audio_gate.hpp"
#include "vantorel/shim_core/input_command.hpp"

namespace vantorel::shim {
namespace {

// Lines from a descriptor, without their line feed; a last line without one still counts.
// A line longer than the limit is consumed to its end and reported as too long.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    struct Line {
        std::string text;
        bool too_long = false;
    };

    std::optional<Line> next() {
        Line line;
        bool any = false;
        while (true) {
            if (position_ == filled_ && !fill()) {
                if (!any) return std::nullopt;
                return line;
            }
            any = true;
            const char* start = buffer_.data() + position_;
            const std::size_t available = filled_ - position_;
            const void* newline = std::memchr(start, '\n', available);
            const std::size_t taken = newline ? static_cast<const char*>(newline) - start : available;
            if (!line.too_long) {
                if (line.text.size() + taken > max_command_line_bytes) {
                    line.too_long = true;
                    line.text.clear();
                } else {
                    line.text.append(start, taken);
                }
            }
            position_ += taken;
            if (newline) {
                ++position_;
                return line;
            }
        }
    }

private:
    bool fill() {
        while (true) {
            const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            position_ = 0;
            filled_ = static_cast<std::size_t>(count);
            return true;
        }
    }

    const int fd_;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

// After the stream has stopped: the last audio segments are reported before `stopped`. The
// process ends without running static destructors: the accessibility worker may still be inside
// a bus call it was given up on, and tearing its libraries down under it can crash the exit.
[[noreturn]] void finish_and_exit(CaptureState& state) {
    state.stream->finish_audio();
    state.events.send(Event::stopped());
    std::fflush(nullptr);
    std::_Exit(0);
}

void handle(CaptureState& state, const InputCommand& command) {
    EventWriter& events = state.events;
    if (command.command == "capture_screen") {
        if (!command.request_id || command.request_id->empty()) {
            events.send(Event::warning("invalid_command", "capture_screen requires request_id"));
            return;
        }
        follow_display(state);
        const StillSource source{state.display, state.desktop_entries, state.camera};
        const StillCaptureServices services{state.filter,   state.still_configuration, state.options,
                                            events,         *state.accessibility,      source,
                                            state.excluded, state.still_drops};
        if (auto captured = capture_screen(*command.request_id, services); !captured) {
            events.send(Event::warning("command_failed", captured.error().description()));
        }
    } else if (command.command == "set_excluded_bundles") {
        std::set<std::string> excluded;
        for (const std::string& id : command.bundle_ids.value_or(std::vector<std::string>{})) {
            excluded.insert(lower_cased_bundle_id(id));
        }
        state.excluded = ExcludedApplications(excluded.begin(), excluded.end());
        state.stream->set_excluded_bundles(std::move(excluded));
    } else if (command.command == "stop") {
        if (auto stopped = state.stream->stop_capture(); !stopped) {
            events.send(Event::warning("command_failed", stopped.error().description()));
            return;
        }
        finish_and_exit(state);
    } else {
        events.send(Event::warning("invalid_command", "unknown command " + command.command));
    }
}

}  // namespace

void run_command_loop(CaptureState& state) {
    LineReader reader(STDIN_FILENO);
    while (auto line = reader.next()) {
        if (line->too_long) {
            state.events.send(Event::warning(
                "command_failed", fmt::format("the command line is longer than {} bytes", max_command_line_bytes)));
            continue;
        }
        auto command = InputCommand::decode(line->text);
        if (!command) {
            state.events.send(Event::warning("command_failed", command.error()));
            continue;
        }
        handle(state, *command);
    }
    if (auto stopped = state.stream->stop_capture(); !stopped) fail_startup(state.events, stopped.error());
    finish_and_exit(state);
}

}  // namespace vantorel::shim
