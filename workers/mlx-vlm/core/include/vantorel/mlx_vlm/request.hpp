// One request line of the worker wire ("v" 1; "load", "generate" or "cancel"), decoded
// strictly: a missing required key, a null one or a key of the wrong type makes the line
// malformed; a null optional key counts as absent; other keys are ignored.
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::mlx_vlm {

inline constexpr std::int64_t kProtocolVersion = 1;
// A longer input line is dropped unread.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{16} << 20;

struct Message {
    std::string role;
    std::string content;
    bool operator==(const Message&) const = default;
};

struct MlxWorkerRequest {
    std::int64_t v = 0;
    std::string kind;
    std::string request_id;
    std::optional<std::string> model_dir;
    std::vector<Message> messages;
    std::vector<std::string> images;
    std::optional<std::int64_t> max_tokens;
    bool use_kv_cache = false;
};

// The request, or the decoder's description of the fault. The description names the place
// of the fault and the field, never text of the line itself.
[[nodiscard]] std::expected<MlxWorkerRequest, std::string> decode_request(std::string_view line);

}  // namespace vantorel::mlx_vlm
