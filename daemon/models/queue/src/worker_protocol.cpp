#include "vantorel/models/worker_protocol.hpp"

#include <limits>

#include <fmt/format.h>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::models {

WireResult<std::string> encode_worker_request(std::string_view job_id, ModelCapability capability,
                                              const ModelInput& input) {
    std::string request = "{\"protocol_version\":";
    protocol::append_json_integer(request, std::uint64_t{kWorkerProtocolVersion});
    request += ",\"job_id\":";
    protocol::append_json_string(request, job_id);
    request += ",\"capability\":";
    protocol::append_json_string(request, wire_name(capability));
    request += ",\"input\":";
    if (auto written = append_model_input_json(request, input); !written) return std::unexpected(written.error());
    request += "}\n";
    return request;
}

WireResult<WorkerResponse> decode_worker_response(std::string_view text) {
    auto document = common::read_json_document(text);
    if (!document) return malformed_wire(document.error().text());
    const nlohmann::json& value = *document;
    if (!value.is_object()) return malformed_wire(std::string("expected a worker response object"));

    WorkerResponse response;
    const auto version = value.find("protocol_version");
    if (version == value.end()) return malformed_wire(std::string("missing field `protocol_version`"));
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return malformed_wire(std::string("`protocol_version` must be an unsigned 32-bit number"));
    }
    response.protocol_version = static_cast<std::uint32_t>(version->get<std::uint64_t>());

    if (const auto output = value.find("output"); output != value.end() && !output->is_null()) {
        auto decoded = decode_model_output(*output);
        if (!decoded) return malformed_wire(fmt::format("output: {}", decoded.error().text()));
        response.output = std::move(*decoded);
    }
    if (const auto error = value.find("error"); error != value.end() && !error->is_null()) {
        if (!error->is_string()) return malformed_wire(std::string("`error` must be a string or null"));
        response.error = error->get<std::string>();
    }
    if (const auto retryable = value.find("retryable"); retryable != value.end()) {
        if (!retryable->is_boolean()) return malformed_wire(std::string("`retryable` must be a boolean"));
        response.retryable = retryable->get<bool>();
    }
    return response;
}

}  // namespace vantorel::models
