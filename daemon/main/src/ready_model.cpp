#include "vantorel/daemon/ready_model.hpp"

#include <algorithm>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/pack_inspection.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::uint64_t kMinimumWindow = 2048;
constexpr std::uint64_t kReserveTokens = 1024;
constexpr std::uint64_t kMaximumReply = 4096;

}  // namespace

asio::awaitable<bool> llm_is_ready(AppState& state) {
    const LlmRuntimeConfig config = state.llm_config.get();
    bool pack_ready = false;
    if (const auto pack_id = config.mlx_pack_id()) {
        auto inspect = [id = std::string(*pack_id)] {
            const auto pack = models::spec_by_id(id);
            return pack && models::inspect_pack(*pack).present;
        };
        pack_ready = co_await run_blocking(state.blocking, std::move(inspect));
    }
    co_return config.is_ready(pack_ready);
}

ModelBudget budget_for_window(std::uint64_t window) noexcept {
    const std::uint64_t context = std::max(window, kMinimumWindow);
    const std::uint64_t reply = window < 4096 ? 512 : std::min(context / 8, kMaximumReply);
    const std::uint64_t used = reply + kReserveTokens;
    const std::uint64_t spare = context > used ? context - used : 0;
    const std::uint64_t rounds = spare < 2048 ? 2 : spare < 8192 ? 4 : 6;
    return ModelBudget{.context_tokens = context,
                       .reply_tokens = reply,
                       .reserve_tokens = kReserveTokens,
                       .max_rounds = rounds,
                       .ready = true};
}

}  // namespace vantorel::daemon
