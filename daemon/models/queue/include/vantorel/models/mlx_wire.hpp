// The daemon's side of the MLX worker's line protocol ("v" 1): the request encoder (load,
// generate, cancel; one compact JSON object with its keys in the wire's order, then a line
// feed), the strict response decoder (required "v", "kind" and "request_id"; optional "text",
// "runtime" and "error", null reading as absent; other keys ignored; a duplicate key or a
// value of the wrong type refused), and the clean-up of a final text.
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/models/model_input.hpp"

namespace vantorel::models {

inline constexpr std::uint32_t kMlxProtocolVersion = 1;
inline constexpr std::uint32_t kMlxMaxTokens = 512;

[[nodiscard]] std::string encode_mlx_load(std::string_view request_id, std::string_view model_dir);
// "images" is always sent, empty.
[[nodiscard]] std::string encode_mlx_generate(std::string_view request_id, std::span<const ChatMessage> messages,
                                              bool use_kv_cache);
[[nodiscard]] std::string encode_mlx_cancel(std::string_view request_id);

struct MlxResponse {
    std::uint32_t v = 0;
    std::string kind;
    std::string request_id;
    std::optional<std::string> text;
    std::optional<std::string> runtime;
    std::optional<std::string> error;
};

// The line without its trailing white space; the message says what is wrong with it.
[[nodiscard]] WireResult<MlxResponse> decode_mlx_response(std::string_view line);

// Reasoning blocks, then the model's special tokens (one after the other), then surrounding
// white space removed.
[[nodiscard]] std::string normalize_model_output(std::string_view text);

}  // namespace vantorel::models
