#include "vantorel/store/core/blocking_check.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantorel::store {
namespace {

thread_local bool runtime_thread = false;

}  // namespace

void mark_runtime_thread() noexcept {
    runtime_thread = true;
}

bool on_runtime_thread() noexcept {
    return runtime_thread;
}

bool blocking_calls_checked() noexcept {
#if defined(VANTOREL_CHECK_BLOCKING_CALLS)
    return true;
#else
    return false;
#endif
}

void expect_blocking_allowed(std::string_view operation) noexcept {
    if (!runtime_thread || !blocking_calls_checked()) return;
    std::fprintf(stderr, "blocking vault call on a runtime thread: %.*s; run it on the blocking pool\n",
                 static_cast<int>(operation.size()), operation.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vantorel::store
