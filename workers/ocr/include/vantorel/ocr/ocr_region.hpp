// One recognised line as the worker wire carries it: the box is in fractions of the image,
// origin at the lower left, y upward. Threading: plain values.
#pragma once

#include <string>
#include <vector>

namespace vantorel::ocr {

struct OcrRegion {
    std::string text;
    float confidence = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct Recognition {
    // The region texts joined with line feeds.
    std::string text;
    std::vector<OcrRegion> regions;
};

}  // namespace vantorel::ocr
