// The language-model provider: its wire name, and the lenient way the daemon reads a name from
// settings, requests and the environment.
// Threading: plain value, pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::contract {

class LlmProvider {
public:
    enum Value : std::uint8_t { MlxLocal = 0, Ollama = 1, OpenAiCompatible = 2 };

    constexpr LlmProvider() noexcept = default;
    // Implicit both ways so that a provider reads like its enumeration: `switch`, `==` and
    // `LlmProvider p = LlmProvider::Ollama` all work.
    constexpr LlmProvider(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // Trims Unicode white space and folds ASCII case; nothing for a name that is not known.
    [[nodiscard]] static std::optional<LlmProvider> parse(std::string_view name);
    // How a JSON string names a provider: an unknown or blank name means MlxLocal.
    [[nodiscard]] static LlmProvider from_json_name(std::string_view name);

    // "mlx_local", "ollama" or "openai_compatible".
    [[nodiscard]] constexpr std::string_view wire_name() const noexcept {
        switch (value_) {
            case MlxLocal:
                return "mlx_local";
            case Ollama:
                return "ollama";
            case OpenAiCompatible:
                return "openai_compatible";
        }
        return "mlx_local";
    }

private:
    Value value_ = MlxLocal;
};

[[nodiscard]] constexpr std::string_view wire_name(LlmProvider provider) noexcept {
    return provider.wire_name();
}

}  // namespace vantorel::contract
