#include <gtest/gtest.h>

#include "vantorel/mlx_vlm/output_cleanup.hpp"

namespace {

using vantorel::mlx_vlm::normalize_model_output;

TEST(NormalizeModelOutput, CleansTheRawText) {
    struct Case {
        std::string raw;
        std::string clean;
    };
    const std::vector<Case> cases{
        {"<think>\n\n</think>\n\nThe answer.<|im_end|>", "The answer."},
        {"<think>plan</think>One<think>more</think> two", "One two"},
        {"Before <think>never closed", "Before"},
        {"word <|im_", "word"},
        {"a < b and more", "a < b and more"},
        {"ends with <", "ends with"},
        {"<|im_start|>x<|vision_start|><|image_pad|><|vision_end|><|endoftext|>", "x"},
        {"tail </thi", "tail"},
        {"tail <thx", "tail <thx"},
        {"  \u3000spaced\u2029\n", "spaced"},
        {"<think>only reasoning</think>", ""},
        {"<|im_end|", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_model_output(c.raw), c.clean) << c.raw;
}

}  // namespace
