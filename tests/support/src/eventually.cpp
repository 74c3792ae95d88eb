#include "vantorel/test_support/eventually.hpp"

#include <thread>

namespace vantorel::test_support {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    constexpr auto kPollInterval = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace vantorel::test_support
