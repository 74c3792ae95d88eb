#include "vantorel/daemon/models/ready_model.hpp"

#include <algorithm>

#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/models/llm_config.hpp"
#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/context_probe.hpp"
#include "vantorel/models/endpoint_probe.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "vantorel/platform_linux/memory.hpp"

namespace vantorel::daemon {
namespace {

using protocol::LlmProvider;

constexpr std::uint64_t kMinimumWindow = 2048;
constexpr std::uint64_t kReserveTokens = 1024;
constexpr std::uint64_t kMaximumReply = 4096;

std::optional<common::SecureString> key_copy(const LlmRuntimeConfig& config) {
    if (!config.api_key) return std::nullopt;
    return common::SecureString(config.api_key->view());
}

// Sets the chat model unless another request named one meanwhile; true when it did.
bool adopt_if_blank(ModelsState& state, const std::string& model) {
    return state.llm_config.with([&](LlmRuntimeConfig& config) {
        if (!config.trimmed_chat_model().empty()) return false;
        config.chat_model = model;
        return true;
    });
}

// Caches the window; true when it differs from the one cached before.
bool cache_window(ModelsState& state, std::uint64_t window) {
    return state.llm_config.with([window](LlmRuntimeConfig& config) {
        const bool changed = config.context_tokens != window;
        config.context_tokens = window;
        return changed;
    });
}

}  // namespace

asio::awaitable<bool> llm_is_ready(ModelsState& state) {
    const LlmRuntimeConfig config = state.llm_config.get();
    bool pack_ready = false;
    if (const auto pack_id = config.mlx_pack_id()) {
        auto inspect = [id = std::string(*pack_id), &catalogue = state.catalogue] {
            const auto pack = catalogue.spec_by_id(id);
            return pack && models::inspect_pack(*pack).present;
        };
        pack_ready = co_await run_blocking(state.blocking, std::move(inspect));
    }
    co_return config.is_ready(pack_ready);
}

asio::awaitable<bool> ensure_remote_llm_model(ModelsState& state) {
    if (co_await llm_is_ready(state)) co_return true;
    const LlmRuntimeConfig config = state.llm_config.get();
    if (config.provider != LlmProvider::Ollama || !config.trimmed_chat_model().empty()) co_return false;

    std::string base = config.resolved_base_url();
    std::optional<std::string> base_url;
    if (!base.empty()) base_url = std::move(base);
    // Named (co_await_operand.hpp).
    auto api_key = key_copy(config);
    const auto status = co_await models::probe_llm(config.provider, std::move(base_url), std::move(api_key));
    if (!status.recommended_model) co_return false;
    const std::string recommended(common::trim_white_space(*status.recommended_model));
    if (recommended.empty()) co_return false;

    (void)adopt_if_blank(state, recommended);
    // The record never carries the API key: it stays in the keyring and in memory.
    if (auto saved = co_await save_live_settings(state.settings); !saved) {
        daemon_log().log("could not persist discovered Ollama model: {}", saved.error().text());
    }
    co_return co_await llm_is_ready(state);
}

asio::awaitable<ModelBudget> ready_model(ModelsState& state) {
    if (!co_await ensure_remote_llm_model(state)) co_return ModelBudget{};
    LlmRuntimeConfig config = state.llm_config.get();
    const auto probe = co_await models::probe_context_tokens(std::move(config), platform_linux::local_context_tokens(),
                                                             state.pinned_context_tokens);
    if (cache_window(state, probe.context)) daemon_log().log("llm.{}", models::summary(probe));
    co_return budget_for_window(probe.context);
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

harness::Budget turn_budget(const ModelBudget& model) noexcept {
    return harness::Budget{.window_tokens = model.context_tokens,
                           .reply_reserve = model.reply_tokens,
                           .margin = model.reserve_tokens,
                           .max_rounds = model.max_rounds};
}

}  // namespace vantorel::daemon
