// One recognised line as the worker wire carries it: the box is in fractions of the image,
// origin at the lower left, y upward, measured in 64 bits. The daemon reads it into the socket
// contract's region, narrowing the box to the 32 bits it stores; the worker's reply keeps the
// box as measured, so this is the worker's own record. Threading: plain values.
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
