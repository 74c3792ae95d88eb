#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon {

common::Logger& daemon_log() {
    // Never destroyed: detached tasks and pool threads may still log during static teardown.
    static auto* const logger = new common::Logger("");
    return *logger;
}

void log_report(std::string_view report) {
    while (!report.empty()) {
        const auto end = report.find('\n');
        daemon_log().write(report.substr(0, end));
        if (end == std::string_view::npos) break;
        report.remove_prefix(end + 1);
    }
}

}  // namespace vantorel::daemon
