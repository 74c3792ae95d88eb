// Reads the layout text stored with a moment's OCR evidence back into OcrRegion values.
// Each region is an object with the six keys in any order (other keys skipped) or an array
// of exactly six values in field order. Any fault rejects the whole list; the error tells
// the line and column where reading stopped.
// Threading: pure function, safe from any thread.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {

[[nodiscard]] std::expected<std::vector<OcrRegion>, common::JsonReadError> read_ocr_regions(
    std::string_view layout_json);

}  // namespace vantorel::protocol
