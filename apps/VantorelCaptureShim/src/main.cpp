// VantorelCaptureShim: the capture helper the daemon starts for each recording session.
#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/shim/command_loop.hpp"
#include "vantorel/shim/startup.hpp"

namespace {

// Event lines own standard output. Libraries the helper loads (the accessibility bus client
// among them) may print there, which would corrupt the daemon's view of the protocol, so the
// writer keeps a private copy of the descriptor and standard output is pointed at the log.
int take_event_descriptor() {
    const int events = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (events < 0) return STDOUT_FILENO;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(events);
        return STDOUT_FILENO;
    }
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    const auto environment = vantorel::common::Environment::of_this_process();
    // Created before the options are parsed, so that even an option error leaves as an event.
    vantorel::shim::EventWriter events(take_event_descriptor());
    const std::vector<std::string_view> arguments(argv, argv + argc);
    auto state = vantorel::shim::start_capture(arguments, events, environment);
    if (!state) vantorel::shim::fail_startup(events, state.error());
    vantorel::shim::run_command_loop(**state);
}
