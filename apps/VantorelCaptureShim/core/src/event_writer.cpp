#include "vantorel/shim_core/event_writer.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "vantorel/common/write_all.hpp"

namespace vantorel::shim {
namespace {

// The daemon has closed its end: the helper ends through the broken-pipe signal. A library
// the helper loads (the D-Bus client under the accessibility bus) may have set the signal to
// be ignored, which would otherwise leave the helper running with nobody to report to.
[[noreturn]] void end_for_closed_reader() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(1);
}

void write_or_end(int fd, std::string_view bytes) {
    if (common::write_all(fd, bytes) == EPIPE) end_for_closed_reader();
}

}  // namespace

void EventWriter::send(const Event& event) {
    const common::LockGuard guard(lock_);
    const auto line = encode_event(event);
    if (!line) return;
    write_or_end(fd_, *line);
    write_or_end(fd_, "\n");
}

}  // namespace vantorel::shim
