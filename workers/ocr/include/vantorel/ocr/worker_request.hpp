// The one-shot worker request as the OCR worker reads it from standard input: strict JSON,
// then the checks of the wire in their fixed order. Threading: pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "vantorel/ocr/worker_failure.hpp"

namespace vantorel::ocr {

// More than this on standard input is not a request this worker takes.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

// The image path of a request that passes every check, or the failure to answer with.
[[nodiscard]] std::expected<std::string, WorkerFailure> decode_worker_request(std::string_view text);

}  // namespace vantorel::ocr
