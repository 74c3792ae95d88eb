#include "vantorel/ocr/worker_request.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::ocr {
namespace {

using Json = nlohmann::json;

WorkerFailure missing_field(std::string_view name) {
    return WorkerFailure::invalid_request(fmt::format("missing field `{}`", name));
}

WorkerFailure invalid_type(std::string_view name, std::string_view expected) {
    return WorkerFailure::invalid_request(fmt::format("invalid type for `{}`: expected {}", name, expected));
}

// A required member, absent when missing or null.
const Json* required(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace

std::expected<std::string, WorkerFailure> decode_worker_request(std::string_view text) {
    auto document = common::read_json_document(text);
    if (!document) return std::unexpected(WorkerFailure::invalid_request(document.error().text()));
    const Json& request = *document;
    if (!request.is_object()) return std::unexpected(invalid_type("request", "an object"));

    const Json* version = required(request, "protocol_version");
    if (version == nullptr) return std::unexpected(missing_field("protocol_version"));
    if (!version->is_number_integer() ||
        (version->is_number_unsigned() &&
         version->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return std::unexpected(invalid_type("protocol_version", "a 64-bit integer"));
    }
    const Json* capability = required(request, "capability");
    if (capability == nullptr) return std::unexpected(missing_field("capability"));
    if (!capability->is_string()) return std::unexpected(invalid_type("capability", "a string"));
    const Json* input = required(request, "input");
    if (input == nullptr) return std::unexpected(missing_field("input"));
    if (!input->is_object()) return std::unexpected(invalid_type("input", "an object"));
    const Json* type = required(*input, "type");
    if (type == nullptr) return std::unexpected(missing_field("input.type"));
    if (!type->is_string()) return std::unexpected(invalid_type("input.type", "a string"));
    const Json* image_path = required(*input, "image_path");
    if (image_path != nullptr && !image_path->is_string()) {
        return std::unexpected(invalid_type("input.image_path", "a string"));
    }

    if (const auto value = version->get<std::int64_t>(); value != 1) {
        return std::unexpected(WorkerFailure::invalid_request(fmt::format("Unsupported worker protocol {}", value)));
    }
    if (capability->get_ref<const std::string&>() != "ocr" || type->get_ref<const std::string&>() != "ocr") {
        return std::unexpected(WorkerFailure::invalid_request("The native worker only handles OCR"));
    }
    if (image_path == nullptr || image_path->get_ref<const std::string&>().empty()) {
        return std::unexpected(WorkerFailure::invalid_request("OCR input is missing image_path"));
    }
    return image_path->get<std::string>();
}

}  // namespace vantorel::ocr
