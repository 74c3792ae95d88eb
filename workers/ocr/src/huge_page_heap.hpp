// The OCR worker's heap on transparent huge pages. The LSTM models and their scratch spread
// over some 50 to 150 MB that every line's pass walks again; on 4 KiB pages that walk misses
// the address-translation cache so often that it costs a tenth of the recognition time.
// Call once, first thing in main, before the heap holds much.
#pragma once

namespace vantorel::ocr {

void back_heap_with_huge_pages();

}  // namespace vantorel::ocr
