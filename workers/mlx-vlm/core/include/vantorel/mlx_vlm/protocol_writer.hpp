// The only writer of the worker's standard output: one compact JSON response per line, whole
// lines only, so lines of the read loop and of a running generation never interleave.
// Threading: safe to call from any thread; calls run one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vantorel/common/mutex.hpp"

namespace vantorel::mlx_vlm {

struct Usage {
    std::int64_t output_characters = 0;
    std::int64_t elapsed_ms = 0;
};

// One response line; absent members are left out of it.
struct MlxWorkerResponse {
    std::string kind;
    std::string request_id;
    std::optional<std::string> runtime;
    std::optional<std::int64_t> load_ms;
    std::optional<std::string> text;
    std::optional<Usage> usage;
    std::optional<std::string> cache;
    std::optional<std::string> error;

    static MlxWorkerResponse failure(std::string request_id, std::string message) {
        return {.kind = "error", .request_id = std::move(request_id), .error = std::move(message)};
    }
};

[[nodiscard]] std::string encode_response(const MlxWorkerResponse& response);

class ProtocolWriter {
public:
    explicit ProtocolWriter(int fd) : fd_(fd) {}

    // Failures are logged; the response is then lost and the worker carries on.
    void send(const MlxWorkerResponse& response);

private:
    common::Mutex mutex_;  // held through the write of one line
    int fd_;
};

// Writes "vantorel-mlx-vlm-worker: " + message + line feed to standard error; never fails.
void write_log(std::string_view message);

}  // namespace vantorel::mlx_vlm
