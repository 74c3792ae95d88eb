#include "vantorel/mlx_vlm/request.hpp"

#include <limits>

#include <fmt/format.h>

#include "vantorel/common/json_member.hpp"
#include "vantorel/common/strict_json.hpp"

namespace vantorel::mlx_vlm {
namespace {

using Json = nlohmann::json;

std::string missing(std::string_view field) {
    return fmt::format("missing field `{}`", field);
}
std::string wrong_type(std::string_view field, std::string_view expected) {
    return fmt::format("invalid type for `{}`: expected {}", field, expected);
}

// The member, or null when it is missing or JSON null.
const Json* member(const Json& object, std::string_view name) {
    const Json* found = common::json_member(object, name);
    return found == nullptr || found->is_null() ? nullptr : found;
}

bool is_int64(const Json& value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() &&
             value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::expected<std::string, std::string> required_string(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (value == nullptr) return std::unexpected(missing(name));
    if (!value->is_string()) return std::unexpected(wrong_type(name, "a string"));
    return value->get<std::string>();
}

std::expected<void, std::string> read_messages(const Json& list, std::vector<Message>& into) {
    if (!list.is_array()) return std::unexpected(wrong_type("messages", "an array"));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string place = fmt::format("messages[{}]", i);
        if (!list[i].is_object()) return std::unexpected(wrong_type(place, "an object"));
        auto role = required_string(list[i], "role");
        if (!role) return std::unexpected(place + ": " + role.error());
        auto content = required_string(list[i], "content");
        if (!content) return std::unexpected(place + ": " + content.error());
        into.push_back({std::move(*role), std::move(*content)});
    }
    return {};
}

std::expected<void, std::string> read_images(const Json& list, std::vector<std::string>& into) {
    if (!list.is_array()) return std::unexpected(wrong_type("images", "an array"));
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string()) return std::unexpected(wrong_type(fmt::format("images[{}]", i), "a string"));
        into.push_back(list[i].get<std::string>());
    }
    return {};
}

// The reader's fault and where it stood. A duplicate key is named by the reader; the key is
// input, so only the kind of fault is kept.
std::string describe(const common::JsonReadError& error) {
    const std::string_view message = error.message;
    const std::string_view kind = message.starts_with("duplicate field") ? "duplicate field" : message;
    return fmt::format("{} at line {} column {}", kind, error.position.line, error.position.column);
}

}  // namespace

std::expected<MlxWorkerRequest, std::string> decode_request(std::string_view line) {
    auto document = common::read_json_document(line);
    if (!document) return std::unexpected(describe(document.error()));
    const Json& object = *document;
    if (!object.is_object()) return std::unexpected(wrong_type("request", "an object"));

    MlxWorkerRequest request;
    const Json* v = member(object, "v");
    if (v == nullptr) return std::unexpected(missing("v"));
    if (!is_int64(*v)) return std::unexpected(wrong_type("v", "a 64-bit integer"));
    request.v = v->get<std::int64_t>();
    auto kind = required_string(object, "kind");
    if (!kind) return std::unexpected(kind.error());
    request.kind = std::move(*kind);
    auto request_id = required_string(object, "request_id");
    if (!request_id) return std::unexpected(request_id.error());
    request.request_id = std::move(*request_id);

    if (const Json* model_dir = member(object, "model_dir")) {
        if (!model_dir->is_string()) return std::unexpected(wrong_type("model_dir", "a string"));
        request.model_dir = model_dir->get<std::string>();
    }
    if (const Json* messages = member(object, "messages")) {
        if (auto read = read_messages(*messages, request.messages); !read) return std::unexpected(read.error());
    }
    if (const Json* images = member(object, "images")) {
        if (auto read = read_images(*images, request.images); !read) return std::unexpected(read.error());
    }
    if (const Json* max_tokens = member(object, "max_tokens")) {
        if (!is_int64(*max_tokens)) return std::unexpected(wrong_type("max_tokens", "a 64-bit integer"));
        request.max_tokens = max_tokens->get<std::int64_t>();
    }
    if (const Json* use_kv_cache = member(object, "use_kv_cache")) {
        if (!use_kv_cache->is_boolean()) return std::unexpected(wrong_type("use_kv_cache", "a boolean"));
        request.use_kv_cache = use_kv_cache->get<bool>();
    }
    return request;
}

}  // namespace vantorel::mlx_vlm
