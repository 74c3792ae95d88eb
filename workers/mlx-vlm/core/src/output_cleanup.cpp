#include "vantorel/mlx_vlm/output_cleanup.hpp"

#include <array>

#include "vantorel/common/utf8.hpp"

namespace vantorel::mlx_vlm {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::array<std::string_view, 7> kSpecialTokens{
    "<|im_start|>",   "<|im_end|>",    "<|endoftext|>", "<|vision_start|>",
    "<|vision_end|>", "<|image_pad|>", "<|video_pad|>",
};

void remove_reasoning(std::string& text) {
    for (;;) {
        const auto open = text.find(kThinkOpen);
        if (open == std::string::npos) return;
        const auto close = text.find(kThinkClose, open + kThinkOpen.size());
        if (close == std::string::npos) {
            text.erase(open);
            return;
        }
        text.erase(open, close + kThinkClose.size() - open);
    }
}

void remove_all(std::string& text, std::string_view token) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at)) text.erase(at, token.size());
}

// A tail that may be the start of a marker still being written.
bool is_marker_start(std::string_view tail) {
    if (kThinkOpen.starts_with(tail) || kThinkClose.starts_with(tail)) return true;
    for (const auto token : kSpecialTokens) {
        if (token.starts_with(tail)) return true;
    }
    return false;
}

}  // namespace

std::string normalize_model_output(std::string_view raw) {
    std::string text(raw);
    remove_reasoning(text);
    for (const auto token : kSpecialTokens) remove_all(text, token);
    if (const auto last = text.rfind('<');
        last != std::string::npos && is_marker_start(std::string_view(text).substr(last))) {
        text.erase(last);
    }
    return std::string(common::trim_white_space(text));
}

}  // namespace vantorel::mlx_vlm
