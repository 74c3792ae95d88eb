#include "vantorel/mlx_vlm/protocol_writer.hpp"

#include <cstring>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vantorel/common/write_all.hpp"
#include "vantorel/mlx_vlm/request.hpp"

namespace vantorel::mlx_vlm {

std::string encode_response(const MlxWorkerResponse& response) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["v"] = kProtocolVersion;
    line["kind"] = response.kind;
    line["request_id"] = response.request_id;
    if (response.runtime) line["runtime"] = *response.runtime;
    if (response.load_ms) line["load_ms"] = *response.load_ms;
    if (response.text) line["text"] = *response.text;
    if (response.usage) {
        line["usage"] = {{"output_characters", response.usage->output_characters},
                         {"elapsed_ms", response.usage->elapsed_ms}};
    }
    if (response.cache) line["cache"] = *response.cache;
    if (response.error) line["error"] = *response.error;
    return line.dump();
}

void ProtocolWriter::send(const MlxWorkerResponse& response) {
    std::string bytes;
    try {
        bytes = encode_response(response);
    } catch (const nlohmann::json::exception& error) {
        write_log(std::string("could not write protocol response: ") + error.what());
        return;
    }
    bytes.push_back('\n');
    const common::LockGuard lock(mutex_);
    if (const int error = common::write_all(fd_, bytes); error != 0) {
        write_log(std::string("could not write protocol response: ") + std::strerror(error));
    }
}

void write_log(std::string_view message) {
    std::string line = "vantorel-mlx-vlm-worker: ";
    line.append(message);
    line.push_back('\n');
    (void)common::write_all(STDERR_FILENO, line);
}

}  // namespace vantorel::mlx_vlm
