// Reads the layout text stored with a moment's OCR evidence back into OcrRegion values.
// Each region is an object with the six keys in any order (other keys skipped) or an array
// of exactly six values in field order. Any fault rejects the whole list.
// Threading: pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {

struct RegionListError {
    std::string message;
    // Where reading stopped, both counted from 1; the column counts bytes.
    std::size_t line = 1;
    std::size_t column = 1;
};

[[nodiscard]] std::expected<std::vector<OcrRegion>, RegionListError> read_ocr_regions(std::string_view layout_json);

}  // namespace vantorel::protocol
