#include "vantorel/models/llm_runtime_config.hpp"

#include "vantorel/common/utf8.hpp"

namespace vantorel::models {

using protocol::LlmProvider;

LlmRuntimeConfig::LlmRuntimeConfig(const LlmRuntimeConfig& other)
    : context_tokens(other.context_tokens),
      base_url(other.base_url),
      chat_model(other.chat_model),
      provider(other.provider),
      api_key_unstored(other.api_key_unstored) {
    if (other.api_key) api_key.emplace(other.api_key->view());
}

LlmRuntimeConfig& LlmRuntimeConfig::operator=(const LlmRuntimeConfig& other) {
    if (this != &other) *this = LlmRuntimeConfig(other);
    return *this;
}

bool LlmRuntimeConfig::has_api_key() const noexcept {
    return api_key && !common::trim_white_space(api_key->view()).empty();
}

std::string_view LlmRuntimeConfig::trimmed_chat_model() const noexcept {
    return common::trim_white_space(chat_model);
}

std::optional<std::string_view> LlmRuntimeConfig::mlx_pack_id() const noexcept {
    const auto model = trimmed_chat_model();
    if (model.empty() || model == kDefaultMlxPackId) return kDefaultMlxPackId;
    if (model == kLargeMlxPackId) return kLargeMlxPackId;
    return std::nullopt;
}

std::string LlmRuntimeConfig::resolved_base_url() const {
    auto url = common::trim_white_space(base_url);
    while (url.ends_with('/')) url.remove_suffix(1);
    if (!url.empty()) return std::string(url);
    if (provider == LlmProvider::Ollama) return std::string(kOllamaDefaultBaseUrl);
    return {};
}

bool LlmRuntimeConfig::is_ready(bool selected_pack_ready) const noexcept {
    if (provider == LlmProvider::MlxLocal) return selected_pack_ready;
    return !trimmed_chat_model().empty();
}

}  // namespace vantorel::models
