// What one model job asks, and one turn of a language-model conversation. The daemon writes
// an input as compact JSON: first "type" (the capability's wire name), then the case's fields
// in declaration order, optional fields left out when absent and the llm case's messages left
// out when the list is empty. A path that is not valid UTF-8 cannot be written.
// Threading: plain values, pure functions.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vantorel/models/model_capability.hpp"
#include "vantorel/models/wire_error.hpp"

namespace vantorel::models {

struct ChatMessage {
    std::string role;
    std::string content;
    bool operator==(const ChatMessage&) const = default;
};

struct OcrInput {
    std::filesystem::path image_path;
    std::optional<std::string> prompt;
    bool operator==(const OcrInput&) const = default;
};

struct AsrInput {
    std::filesystem::path audio_path;
    std::optional<std::string> language;
    bool operator==(const AsrInput&) const = default;
};

struct EmbeddingInput {
    std::string text;
    bool operator==(const EmbeddingInput&) const = default;
};

struct LlmInput {
    std::string prompt;
    std::optional<std::string> system;
    std::vector<ChatMessage> messages;
    bool operator==(const LlmInput&) const = default;
};

// Alternatives in capability order.
using ModelInput = std::variant<OcrInput, AsrInput, EmbeddingInput, LlmInput>;

[[nodiscard]] ModelCapability capability_of(const ModelInput& input) noexcept;

// Appends {"role":…,"content":…}.
void append_chat_message_json(std::string& out, const ChatMessage& message);
// Appends the input's JSON object; fails, appending nothing, with
// "path contains invalid UTF-8 characters".
[[nodiscard]] WireResult<> append_model_input_json(std::string& out, const ModelInput& input);

}  // namespace vantorel::models
