// The supervision of Vantorel-test-hooks: VANTOREL_APP_TEST_READY_SECONDS, whole seconds from 1 up
// to the application's own readiness window, is both that window and the reply deadline of the
// daemon's clients, so a daemon that accepts and never answers is given up on after that long;
// any other value, or none, keeps the application's own.
#include <charconv>
#include <chrono>

#include "supervisor_configuration.hpp"

namespace vantorel::app {

SupervisorConfiguration supervisorConfiguration(const common::Environment& environment) {
    auto configuration = SupervisorConfiguration::forThisApplication(environment);
    const auto text = environment.value("VANTOREL_APP_TEST_READY_SECONDS");
    if (!text) return configuration;
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    const auto window = std::chrono::milliseconds(std::chrono::seconds(seconds));
    if (error != std::errc() || end != text->data() + text->size() || seconds < 1 ||
        window > configuration.pollInterval * configuration.readinessAttempts) {
        return configuration;
    }
    configuration.daemonDeadlines.replySeconds = seconds;
    configuration.readinessAttempts = static_cast<int>(window / configuration.pollInterval);
    return configuration;
}

}  // namespace vantorel::app
