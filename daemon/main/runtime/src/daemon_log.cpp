#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <map>
#include <memory>

#include "vantorel/common/mutex.hpp"

namespace vantorel::daemon {

common::Logger& daemon_log() {
    // Never destroyed: detached tasks and pool threads may still log during static teardown.
    static auto* const logger = new common::Logger("");
    return *logger;
}

common::Logger& component_log(std::string_view component) {
    static common::Mutex lock;
    static auto* const loggers = new std::map<std::string_view, std::unique_ptr<common::Logger>>;
    const common::LockGuard guard(lock);
    auto& logger = (*loggers)[component];
    if (!logger) logger = std::make_unique<common::Logger>(component);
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
