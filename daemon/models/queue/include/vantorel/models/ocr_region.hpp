// One recognised line of a still: its text, the recogniser's confidence and its box in the
// still's coordinates. The daemon stores these with the still's OCR evidence.
// Threading: plain value.
#pragma once

#include <string>

namespace vantorel::models {

struct OcrRegion {
    std::string text;
    float confidence = 0.0F;
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;

    bool operator==(const OcrRegion&) const = default;
};

}  // namespace vantorel::models
