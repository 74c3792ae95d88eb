// The one line the OCR worker writes: compact JSON with the wire's key order, and a fixed line
// for the case where even the failure cannot be encoded. Threading: pure functions.
#pragma once

#include <expected>
#include <string>

#include "vantorel/ocr/ocr_region.hpp"
#include "vantorel/ocr/worker_failure.hpp"

namespace vantorel::ocr {

inline constexpr std::string_view kLastResortResponseLine =
    R"({"protocol_version":1,"error":"Native worker failed","retryable":false})";

// The success line (without its line feed), or the encoder's failure.
[[nodiscard]] std::expected<std::string, WorkerFailure> encode_success(const Recognition& recognition);
// The failure line; the fixed line when the failure's own text cannot be encoded.
[[nodiscard]] std::string encode_failure(const WorkerFailure& failure);

}  // namespace vantorel::ocr
