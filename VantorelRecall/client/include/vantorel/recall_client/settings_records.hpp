// The application's records of the settings reply, the language menu entries and the
// language-model endpoint probe. Decoding and encoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/llm_endpoint_records.hpp"
#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

// Decoded leniently: any text but "ollama" and "openai_compatible" reads as mlxLocal;
// fromRawValue stays exact.
enum class LlmProvider : std::uint8_t { mlxLocal, ollama, openaiCompatible };

template <>
struct WireNames<LlmProvider> {
    static constexpr std::array<std::pair<LlmProvider, std::string_view>, 3> table{{
        {LlmProvider::mlxLocal, "mlx_local"},
        {LlmProvider::ollama, "ollama"},
        {LlmProvider::openaiCompatible, "openai_compatible"},
    }};
};

// What the provider picker shows.
[[nodiscard]] std::string_view title(LlmProvider provider) noexcept;

struct LanguageOption {
    static constexpr std::string_view autoCode = "auto";
    // The entry that stands for the system language.
    [[nodiscard]] static LanguageOption followSystem();

    std::string code;
    std::string nativeName;
    std::string englishName;

    // The code is "auto", ignoring case and diacritics.
    [[nodiscard]] bool isAuto() const;
    bool operator==(const LanguageOption&) const = default;
};

struct AppSettings {
    static constexpr std::uint64_t defaultStorageLimitBytes = 100'000'000'000ULL;
    static constexpr std::string_view defaultLanguage = "auto";

    std::string dataDir;
    std::string modelDir;
    bool recordAudio = false;
    std::uint64_t captureIntervalSeconds = 0;
    std::uint64_t storageLimitBytes = defaultStorageLimitBytes;
    // Each kind's list under its stored key; a missing or null one is empty.
    common::ExclusionRules exclusionRules;
    std::vector<std::string> protectedBundleIds;
    LlmProvider llmProvider = LlmProvider::mlxLocal;
    std::string llmBaseUrl;
    std::string llmModel;
    // Whether the daemon holds an API key; the key itself never comes back.
    bool llmApiKeySet = false;
    std::string uiLanguage = std::string(defaultLanguage);
    std::string summaryLanguage = std::string(defaultLanguage);
    std::vector<LanguageOption> languageOptions;
    std::string modelDownloadEndpoint;

    // The entries of a language menu whose current value is `selected`: the daemon's options
    // (or follow-system alone), plus `selected` itself at the end when no entry has its code.
    [[nodiscard]] std::vector<LanguageOption> languagePickerOptions(std::string_view selected) const;
    bool operator==(const AppSettings&) const = default;
};

using contract::LlmEndpointStatus;
using contract::LlmRemoteModel;

// A model whose name is its id when none is given.
[[nodiscard]] LlmRemoteModel namedRemoteModel(std::string id, std::optional<std::string> name = std::nullopt);

}  // namespace vantorel::recall_client
