#include "vantorel/agent/error_text.hpp"

#include <array>
#include <string>

#include "vantorel/common/ascii_case.hpp"

namespace vantorel::agent {

bool mentions_any(std::string_view text, std::span<const std::string_view> needles) {
    const std::string lowered = common::ascii_lowercase(text);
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
