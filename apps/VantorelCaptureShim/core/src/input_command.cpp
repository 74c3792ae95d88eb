#include "vantorel/shim_core/input_command.hpp"

#include <nlohmann/json.hpp>

namespace vantorel::shim {
namespace {

using nlohmann::json;

constexpr std::string_view kNotJson = "the command line is not valid JSON";

std::string type_error(std::string_view key, std::string_view expected) {
    return "the value of \"" + std::string(key) + "\" is not " + std::string(expected);
}

}  // namespace

std::expected<InputCommand, std::string> InputCommand::decode(std::string_view line) {
    // nlohmann's parser takes a NUL byte for the end of its input and would decode what stands
    // before one; JSON allows a NUL nowhere outside an escape, so such a line is refused whole.
    if (line.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNotJson));
    // nlohmann's parser keeps its nesting on the heap, so a deeply nested line cannot exhaust the
    // stack; it also refuses text that is not valid UTF-8.
    const json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected(std::string(kNotJson));
    if (!value.is_object()) return std::unexpected(std::string("the command line is not a JSON object"));

    InputCommand decoded;
    const auto command = value.find("command");
    if (command == value.end()) return std::unexpected(std::string("the command line has no \"command\" key"));
    if (!command->is_string()) return std::unexpected(type_error("command", "a string"));
    decoded.command = command->get<std::string>();

    if (const auto request_id = value.find("request_id"); request_id != value.end() && !request_id->is_null()) {
        if (!request_id->is_string()) return std::unexpected(type_error("request_id", "a string"));
        decoded.request_id = request_id->get<std::string>();
    }
    if (const auto bundle_ids = value.find("bundle_ids"); bundle_ids != value.end() && !bundle_ids->is_null()) {
        if (!bundle_ids->is_array()) return std::unexpected(type_error("bundle_ids", "an array of strings"));
        std::vector<std::string> ids;
        ids.reserve(bundle_ids->size());
        for (const json& id : *bundle_ids) {
            if (!id.is_string()) return std::unexpected(type_error("bundle_ids", "an array of strings"));
            ids.push_back(id.get<std::string>());
        }
        decoded.bundle_ids = std::move(ids);
    }
    return decoded;
}

}  // namespace vantorel::shim
