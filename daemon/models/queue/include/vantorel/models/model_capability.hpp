// The four kinds of model work. The ordinal of each case is the index of the matching
// alternative of ModelInput and ModelOutput, so the capability of an input or output is its case.
// Threading: plain value, pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::models {

enum class ModelCapability : std::uint8_t { Ocr = 0, Asr = 1, Embedding = 2, Llm = 3 };

inline constexpr std::array<ModelCapability, 4> kAllCapabilities = {ModelCapability::Ocr, ModelCapability::Asr,
                                                                    ModelCapability::Embedding, ModelCapability::Llm};

// "ocr", "asr", "embedding", "llm".
[[nodiscard]] std::string_view wire_name(ModelCapability capability) noexcept;
// "Ocr", "Asr", "Embedding", "Llm": how error texts name a capability.
[[nodiscard]] std::string_view message_name(ModelCapability capability) noexcept;
[[nodiscard]] std::optional<ModelCapability> capability_from_wire_name(std::string_view name) noexcept;

}  // namespace vantorel::models
