#include "vantorel/test_support/eventually.hpp"

#include <thread>

namespace vantorel::test_support {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(20);

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLookInterval);
    }
}

bool holds_throughout(const std::function<bool()>& condition, std::chrono::milliseconds window) {
    const auto end = std::chrono::steady_clock::now() + window;
    while (condition()) {
        if (std::chrono::steady_clock::now() >= end) return true;
        std::this_thread::sleep_for(kLookInterval);
    }
    return false;
}

}  // namespace vantorel::test_support
