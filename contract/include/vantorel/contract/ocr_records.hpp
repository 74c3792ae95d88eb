// The reply of `evidence_ocr`: a moment's recognised text and the lines it was read from. The
// daemon keeps a line's numbers in 32 bits, as it stores them, and writes each widened to 64;
// a client reads back the same 32-bit numbers.
// Threading: plain values.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

// One recognised line: its text, the recogniser's confidence and its box as fractions of the
// still, with the origin at the lower left and y upward.
struct OcrRegion {
    std::string text;
    float confidence = 0.0F;
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;

    bool operator==(const OcrRegion&) const = default;
};

struct OcrEvidence {
    std::string moment_id;
    std::string text;
    std::vector<OcrRegion> regions;

    bool operator==(const OcrEvidence&) const = default;
};

template <>
struct Described<OcrRegion> : std::true_type {};
template <>
struct Described<OcrEvidence> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, OcrRegion>
void describe(Visitor& v, Record& r) {
    v.field("text", r.text);
    v.field("confidence", r.confidence);
    v.field("x", r.x);
    v.field("y", r.y);
    v.field("width", r.width);
    v.field("height", r.height);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, OcrEvidence>
void describe(Visitor& v, Record& r) {
    v.field("moment_id", r.moment_id);
    v.field("text", r.text);
    v.unless_empty("regions", r.regions);
}

}  // namespace vantorel::contract
