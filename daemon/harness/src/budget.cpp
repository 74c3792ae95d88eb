#include "vantorel/harness/budget.hpp"

namespace vantorel::harness {

namespace {
std::uint64_t floored_minus(std::uint64_t a, std::uint64_t b) noexcept {
    return a > b ? a - b : 0;
}
}  // namespace

std::uint64_t usable_tokens(const Budget& budget) noexcept {
    return floored_minus(floored_minus(budget.window_tokens, budget.reply_reserve), budget.margin);
}

std::uint64_t opening_share(const Budget& budget) noexcept {
    const std::uint64_t usable = usable_tokens(budget);
    return usable - budget.max_rounds * (usable / (budget.max_rounds + 1));
}

}  // namespace vantorel::harness
