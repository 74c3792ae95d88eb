#include "vantorel/models/mlx_wire.hpp"

#include <limits>

#include <fmt/format.h>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::models {
namespace {

using nlohmann::json;

constexpr std::string_view kSpecialTokens[] = {"<|im_start|>",   "<|im_end|>",    "<|endoftext|>", "<|vision_start|>",
                                               "<|vision_end|>", "<|image_pad|>", "<|video_pad|>"};

void begin_request(common::JsonWriter& writer, std::string_view kind, std::string_view request_id) {
    writer.begin_object();
    writer.key("kind");
    writer.string(kind);
    writer.key("v");
    writer.integer(std::uint64_t{kMlxProtocolVersion});
    writer.key("request_id");
    writer.string(request_id);
}

std::string finish_request(std::string& line, common::JsonWriter& writer) {
    writer.end_object();
    line.push_back('\n');
    return std::move(line);
}

std::string json_type_name(const json& value) {
    return value.type_name();
}

WireResult<std::string> required_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return malformed_wire(fmt::format("missing field `{}`", key));
    if (!found->is_string()) {
        return malformed_wire(fmt::format("invalid type: {} for `{}`, expected a string", json_type_name(*found), key));
    }
    return found->get<std::string>();
}

WireResult<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) {
        return malformed_wire(fmt::format("invalid type: {} for `{}`, expected a string", json_type_name(*found), key));
    }
    return std::optional<std::string>(found->get<std::string>());
}

std::string remove_reasoning_blocks(std::string_view text) {
    std::string kept;
    for (;;) {
        const auto open = text.find("<think>");
        if (open == std::string_view::npos) {
            kept += text;
            return kept;
        }
        kept += text.substr(0, open);
        const auto close = text.find("</think>", open + 7);
        if (close == std::string_view::npos) return kept;
        text.remove_prefix(close + 8);
    }
}

void remove_all(std::string& text, std::string_view token) {
    std::string kept;
    std::size_t start = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, start)) {
        kept.append(text, start, at - start);
        start = at + token.size();
    }
    kept.append(text, start);
    text = std::move(kept);
}

}  // namespace

std::string encode_mlx_load(std::string_view request_id, std::string_view model_dir) {
    std::string line;
    line.reserve(128);
    common::JsonWriter writer(line);
    begin_request(writer, "load", request_id);
    writer.key("model_dir");
    writer.string(model_dir);
    return finish_request(line, writer);
}

std::string encode_mlx_generate(std::string_view request_id, std::span<const ChatMessage> messages, bool use_kv_cache) {
    std::string line;
    line.reserve(128);
    common::JsonWriter writer(line);
    begin_request(writer, "generate", request_id);
    writer.key("messages");
    writer.begin_array();
    for (const ChatMessage& message : messages) {
        writer.begin_object();
        writer.key("role");
        writer.string(message.role);
        writer.key("content");
        writer.string(message.content);
        writer.end_object();
    }
    writer.end_array();
    writer.key("images");
    writer.begin_array();
    writer.end_array();
    writer.key("max_tokens");
    writer.integer(std::uint64_t{kMlxMaxTokens});
    writer.key("use_kv_cache");
    writer.boolean(use_kv_cache);
    return finish_request(line, writer);
}

std::string encode_mlx_cancel(std::string_view request_id) {
    std::string line;
    line.reserve(128);
    common::JsonWriter writer(line);
    begin_request(writer, "cancel", request_id);
    return finish_request(line, writer);
}

WireResult<MlxResponse> decode_mlx_response(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    auto document = common::read_json_document(line);
    if (!document) return malformed_wire(document.error().text());
    if (!document->is_object())
        return malformed_wire(fmt::format("invalid type: {}, expected an object", json_type_name(*document)));
    const auto v = document->find("v");
    if (v == document->end()) return malformed_wire("missing field `v`");
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return malformed_wire(fmt::format("invalid value for `v`: {}, expected a u32", v->dump()));
    }
    MlxResponse response{.v = static_cast<std::uint32_t>(v->get<std::uint64_t>())};
    auto kind = required_text(*document, "kind");
    if (!kind) return std::unexpected(kind.error());
    auto request_id = required_text(*document, "request_id");
    if (!request_id) return std::unexpected(request_id.error());
    auto text = optional_text(*document, "text");
    if (!text) return std::unexpected(text.error());
    auto runtime = optional_text(*document, "runtime");
    if (!runtime) return std::unexpected(runtime.error());
    auto error = optional_text(*document, "error");
    if (!error) return std::unexpected(error.error());
    response.kind = std::move(*kind);
    response.request_id = std::move(*request_id);
    response.text = std::move(*text);
    response.runtime = std::move(*runtime);
    response.error = std::move(*error);
    return response;
}

std::string normalize_model_output(std::string_view text) {
    std::string cleaned = remove_reasoning_blocks(text);
    for (const auto token : kSpecialTokens) remove_all(cleaned, token);
    return std::string(common::trim_white_space(cleaned));
}

}  // namespace vantorel::models
