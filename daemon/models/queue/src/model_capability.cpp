#include "vantorel/models/model_capability.hpp"

namespace vantorel::models {
namespace {

constexpr std::array<std::string_view, 4> kCapabilityWireNames = {"ocr", "asr", "embedding", "llm"};
constexpr std::array<std::string_view, 4> kMessageNames = {"Ocr", "Asr", "Embedding", "Llm"};

}  // namespace

std::string_view wire_name(ModelCapability capability) noexcept {
    return kCapabilityWireNames[static_cast<std::size_t>(capability)];
}

std::string_view message_name(ModelCapability capability) noexcept {
    return kMessageNames[static_cast<std::size_t>(capability)];
}

std::optional<ModelCapability> capability_from_wire_name(std::string_view name) noexcept {
    for (const auto capability : kAllCapabilities) {
        if (wire_name(capability) == name) return capability;
    }
    return std::nullopt;
}

}  // namespace vantorel::models
