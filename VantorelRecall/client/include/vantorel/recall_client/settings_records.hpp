// The settings reply and the language-model endpoint probe as the application reads them: the
// contract's records, the provider's names and titles, and the language menu's entries.
// Decoding and encoding: record_json.hpp.
// Threading: plain values and pure functions; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/llm_endpoint_records.hpp"
#include "vantorel/contract/settings_records.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

using contract::AppSettings;
using contract::LanguageOption;
using contract::LlmEndpointStatus;
using contract::LlmProvider;
using contract::LlmRemoteModel;

// Decoded leniently: any text but "ollama" and "openai_compatible" reads as MlxLocal;
// fromRawValue stays exact.
template <>
struct WireNames<LlmProvider> {
    static constexpr std::array<std::pair<LlmProvider, std::string_view>, 3> table{{
        {LlmProvider::MlxLocal, wire_name(LlmProvider::MlxLocal)},
        {LlmProvider::Ollama, wire_name(LlmProvider::Ollama)},
        {LlmProvider::OpenAiCompatible, wire_name(LlmProvider::OpenAiCompatible)},
    }};
};

// What the provider picker shows.
[[nodiscard]] std::string_view title(LlmProvider provider) noexcept;

inline constexpr std::string_view kAutoLanguageCode = "auto";
// The entry that stands for the system language.
[[nodiscard]] LanguageOption followSystemLanguage();
// The code is "auto", ignoring case and diacritics.
[[nodiscard]] bool isAutoLanguage(const LanguageOption& option);

// The entries of a language menu whose current value is `selected`: the daemon's options
// (or follow-system alone), plus `selected` itself at the end when no entry has its code.
[[nodiscard]] std::vector<LanguageOption> languagePickerOptions(const AppSettings& settings, std::string_view selected);

// A model whose name is its id when none is given.
[[nodiscard]] LlmRemoteModel namedRemoteModel(std::string id, std::optional<std::string> name = std::nullopt);

}  // namespace vantorel::recall_client
