#include "vantorel/contract/llm_provider.hpp"

#include <array>
#include <string>
#include <utility>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::contract {
namespace {

constexpr std::array<std::pair<std::string_view, LlmProvider::Value>, 10> kAcceptedNames{{
    {"mlx", LlmProvider::MlxLocal},
    {"local", LlmProvider::MlxLocal},
    {"builtin", LlmProvider::MlxLocal},
    {"built_in", LlmProvider::MlxLocal},
    {"mlx_local", LlmProvider::MlxLocal},
    {"mlx-local", LlmProvider::MlxLocal},
    {"ollama", LlmProvider::Ollama},
    {"openai", LlmProvider::OpenAiCompatible},
    {"openai_compatible", LlmProvider::OpenAiCompatible},
    {"openai-compatible", LlmProvider::OpenAiCompatible},
}};

}  // namespace

std::optional<LlmProvider> LlmProvider::parse(std::string_view name) {
    const std::string_view trimmed = common::trim_white_space(name);
    if (trimmed.empty()) return std::nullopt;
    const std::string folded = common::ascii_lowercase(trimmed);
    for (const auto& [accepted, provider] : kAcceptedNames) {
        if (folded == accepted) return LlmProvider(provider);
    }
    return std::nullopt;
}

LlmProvider LlmProvider::from_json_name(std::string_view name) {
    return parse(name).value_or(LlmProvider::MlxLocal);
}

}  // namespace vantorel::contract
