#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace vantorel::daemon {

void report_store_job_panic(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        daemon_log().log("blocking store task panicked: {}", error.what());
    } catch (...) {
        daemon_log().log("blocking store task panicked: unknown failure");
    }
}

}  // namespace vantorel::daemon
