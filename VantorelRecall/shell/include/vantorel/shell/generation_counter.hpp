// The generation counter of a model that shows vault data: clearing the model's sensitive state
// advances it, and an asynchronous operation takes the current value before it awaits and drops
// its reply when the value has changed meanwhile. Unsigned 64-bit, so it never wraps in practice.
// Threading: the owning model's thread only.
#pragma once

#include <cstdint>

namespace vantorel::shell {

class GenerationCounter {
public:
    [[nodiscard]] std::uint64_t current() const noexcept { return value_; }
    // Makes every value taken before it stale; answers the new value.
    std::uint64_t advance() noexcept { return ++value_; }
    [[nodiscard]] bool isCurrent(std::uint64_t taken) const noexcept { return taken == value_; }

private:
    std::uint64_t value_ = 0;
};

}  // namespace vantorel::shell
