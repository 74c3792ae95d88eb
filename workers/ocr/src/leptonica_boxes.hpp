// Owners of Leptonica's boxes and box arrays, freed by Leptonica's own destroyers. Threading:
// plain values.
#pragma once

#include <memory>

#include <leptonica/allheaders.h>

namespace vantorel::ocr {

struct BoxDeleter {
    void operator()(BOX* box) const noexcept { boxDestroy(&box); }
};
using BoxPtr = std::unique_ptr<BOX, BoxDeleter>;

struct BoxaDeleter {
    void operator()(BOXA* boxes) const noexcept { boxaDestroy(&boxes); }
};
using BoxaPtr = std::unique_ptr<BOXA, BoxaDeleter>;

}  // namespace vantorel::ocr
