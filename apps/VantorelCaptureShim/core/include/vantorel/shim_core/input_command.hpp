// Decoder of one command line from the daemon: a JSON object tagged by "command", with an
// optional "request_id" text and an optional "bundle_ids" list of texts. Unknown keys are ignored.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::shim {

struct InputCommand {
    std::string command;
    std::optional<std::string> request_id;               // absent when the key is absent or null
    std::optional<std::vector<std::string>> bundle_ids;  // absent when the key is absent or null

    // Fails with a readable description when the line is not one JSON object, "command" is
    // missing or not a text, or a known key holds another JSON type.
    static std::expected<InputCommand, std::string> decode(std::string_view line);
};

}  // namespace vantorel::shim
