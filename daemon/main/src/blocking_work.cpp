#include "vantorel/daemon/blocking_work.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace vantorel::daemon {

void report_store_job_panic(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        fmt::print(stderr, "blocking store task panicked: {}\n", error.what());
    } catch (...) {
        fmt::print(stderr, "blocking store task panicked: unknown failure\n");
    }
}

}  // namespace vantorel::daemon
