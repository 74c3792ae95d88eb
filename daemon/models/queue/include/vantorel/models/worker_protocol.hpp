// The daemon's side of the per-job worker protocol: one compact JSON request on the worker's
// standard input ({"protocol_version":1,"job_id":…,"capability":…,"input":…} and a newline),
// one JSON response on its standard output (only whitespace around it; keys in any order, a
// key given twice refused, other keys ignored).
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/models/model_capability.hpp"
#include "vantorel/models/model_input.hpp"
#include "vantorel/models/model_output.hpp"

namespace vantorel::models {

inline constexpr std::uint32_t kWorkerProtocolVersion = 1;

struct WorkerResponse {
    std::uint32_t protocol_version = 0;
    std::optional<ModelOutput> output;
    std::optional<std::string> error;
    bool retryable = false;
};

// Fails only on a path that is not valid UTF-8, with the input encoder's message.
[[nodiscard]] WireResult<std::string> encode_worker_request(std::string_view job_id, ModelCapability capability,
                                                            const ModelInput& input);
// The message says where and why reading stopped.
[[nodiscard]] WireResult<WorkerResponse> decode_worker_response(std::string_view text);

}  // namespace vantorel::models
