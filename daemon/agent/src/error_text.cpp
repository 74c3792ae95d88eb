#include "vantorel/agent/error_text.hpp"

#include <array>
#include <string>

namespace vantorel::agent {

bool mentions_any(std::string_view text, std::span<const std::string_view> needles) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto needle : needles) {
        if (lowered.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool is_missing_model(std::string_view text) {
    // The third is covered by the first; kept so the list reads as the texts the adapters give.
    static constexpr std::array<std::string_view, 5> needles = {"missing", "not configured", "model asset is missing",
                                                                "download the llm", "set vantorel_llm_model"};
    return mentions_any(text, needles);
}

harness::ModelError classify(std::string_view text) {
    return is_missing_model(text) ? harness::ModelError::unavailable() : harness::ModelError::failed(std::string(text));
}

}  // namespace vantorel::agent
