#include "vantorel/models/model_input.hpp"

#include <string_view>

#include "vantorel/common/utf8.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::models {
namespace {

using protocol::append_json_string;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// Writes `"key":` after a comma.
void append_key(std::string& out, std::string_view key) {
    out.push_back(',');
    append_json_string(out, key);
    out.push_back(':');
}

void append_text_field(std::string& out, std::string_view key, std::string_view value) {
    append_key(out, key);
    append_json_string(out, value);
}

void append_optional_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (value) append_text_field(out, key, *value);
}

WireResult<> append_path_field(std::string& out, std::string_view key, const std::filesystem::path& path) {
    if (!common::is_valid_utf8(path.native()))
        return common::failure(WireErrorKind::UnwritableInput, std::string(kInvalidPath));
    append_text_field(out, key, path.native());
    return {};
}

struct FieldWriter {
    std::string& out;

    WireResult<> operator()(const OcrInput& input) const {
        if (auto written = append_path_field(out, "image_path", input.image_path); !written) return written;
        append_optional_field(out, "prompt", input.prompt);
        return {};
    }
    WireResult<> operator()(const AsrInput& input) const {
        if (auto written = append_path_field(out, "audio_path", input.audio_path); !written) return written;
        append_optional_field(out, "language", input.language);
        return {};
    }
    WireResult<> operator()(const EmbeddingInput& input) const {
        append_text_field(out, "text", input.text);
        return {};
    }
    WireResult<> operator()(const LlmInput& input) const {
        append_text_field(out, "prompt", input.prompt);
        append_optional_field(out, "system", input.system);
        if (!input.messages.empty()) {
            append_key(out, "messages");
            out.push_back('[');
            for (std::size_t i = 0; i < input.messages.size(); ++i) {
                if (i > 0) out.push_back(',');
                append_chat_message_json(out, input.messages[i]);
            }
            out.push_back(']');
        }
        return {};
    }
};

}  // namespace

ModelCapability capability_of(const ModelInput& input) noexcept {
    return static_cast<ModelCapability>(input.index());
}

void append_chat_message_json(std::string& out, const ChatMessage& message) {
    out += "{\"role\":";
    append_json_string(out, message.role);
    append_text_field(out, "content", message.content);
    out.push_back('}');
}

WireResult<> append_model_input_json(std::string& out, const ModelInput& input) {
    std::string object = "{\"type\":";
    append_json_string(object, wire_name(capability_of(input)));
    if (auto written = std::visit(FieldWriter{object}, input); !written) return written;
    object.push_back('}');
    out += object;
    return {};
}

}  // namespace vantorel::models
