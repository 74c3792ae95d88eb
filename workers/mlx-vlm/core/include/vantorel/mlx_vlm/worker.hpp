// The worker's dispatch of one request line: decode, check the version, then load, start a
// generation, or cancel one. Every outcome is a response line or a log line.
// Threading: called by the read loop, one line at a time.
#pragma once

#include <string_view>

#include "vantorel/mlx_vlm/model_runtime.hpp"
#include "vantorel/mlx_vlm/protocol_writer.hpp"
#include "vantorel/mlx_vlm/vlm_runtime.hpp"

namespace vantorel::mlx_vlm {

class MlxWorker {
public:
    MlxWorker(VlmRuntime& runtime, ProtocolWriter& writer) : writer_(writer), runtime_(runtime, writer) {}

    // Returns once the responses of this line are written, except those of a started generation.
    void accept(std::string_view line);

private:
    ProtocolWriter& writer_;
    MlxModelRuntime runtime_;
};

}  // namespace vantorel::mlx_vlm
