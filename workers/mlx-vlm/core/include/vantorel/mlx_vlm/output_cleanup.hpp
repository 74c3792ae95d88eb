// Turns the model's raw text into the text the daemon sees: no reasoning blocks, no special
// tokens, no half-written marker at the end, no surrounding white space.
// Threading: pure function.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::mlx_vlm {

[[nodiscard]] std::string normalize_model_output(std::string_view raw);

}  // namespace vantorel::mlx_vlm
