// Plain Tesseract as the OCR worker's benchmark baseline: the three languages in one engine,
// every setting at its default. Prints the page's text.
#include <cstdio>
#include <memory>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    Pix* image = pixRead(argv[1]);
    if (image == nullptr) return 65;
    tesseract::TessBaseAPI engine;
    if (engine.Init(nullptr, "chi_sim+chi_tra+eng") != 0) return 69;
    engine.SetImage(image);
    const std::unique_ptr<char[]> text(engine.GetUTF8Text());
    if (text) std::fputs(text.get(), stdout);
    engine.End();
    pixDestroy(&image);
    return 0;
}
