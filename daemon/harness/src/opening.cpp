#include "vantorel/harness/opening.hpp"

#include <algorithm>

#include "vantorel/common/utf8.hpp"
#include "vantorel/harness/tokens.hpp"
#include "vantorel/harness/truncate.hpp"

namespace vantorel::harness {

namespace {

// The text cut to the budget when it is over it, and the tokens that were dropped.
std::pair<std::string, std::size_t> fit(const std::string& text, std::size_t budget) {
    if (estimate_tokens(text) <= budget) return {text, 0};
    Truncated cut = truncate_head(text, budget);
    return {std::move(cut.text), cut.dropped_tokens};
}

}  // namespace

RenderedOpening Opening::render_messages(const Budget& budget, FenceFn fence) const {
    const auto share = static_cast<std::size_t>(opening_share(budget));
    const std::size_t task_budget = std::max<std::size_t>(share - share / 3, 1);
    auto [kept_task, task_dropped] = fit(task, task_budget);
    const std::size_t task_tokens = estimate_tokens(kept_task);
    const std::size_t seed_budget = std::min(share > task_tokens ? share - task_tokens : 0, share / 4);
    auto [kept_seed, seed_dropped] = fit(seed, seed_budget);

    std::string content;
    if (!common::trim_white_space(kept_seed).empty()) {
        content.append("Clock and what the vault holds:\n").append(fence("seed", kept_seed)).append("\n\n");
    }
    content.append("User task:\n").append(fence("user", common::trim_white_space(kept_task)));

    RenderedOpening rendered{history, seed_dropped, task_dropped};
    rendered.messages.push_back({std::move(content), Role::User, MessageKind::Plain});
    return rendered;
}

}  // namespace vantorel::harness
