// The language-model worker's own error: a message that is also its whole description, and
// what an "error" response carries. Threading: a plain value.
#pragma once

#include <string>

namespace vantorel::mlx_vlm {

struct WorkerFailure {
    std::string message;
};

}  // namespace vantorel::mlx_vlm
