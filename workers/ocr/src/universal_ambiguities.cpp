// Tesseract's initialisation parses the table of character ambiguities its legacy classifier
// and dictionary use (some thousands of lines built into the library) every time an engine
// starts, even in LSTM-only mode, where nothing reads that table: about a tenth of the CPU of
// an English still, and again for each Chinese model. Every engine of this worker is LSTM-only,
// so the program defines the library's loader itself, as a no-op; the library calls it through
// its procedure linkage table, and the dynamic linker binds that call to this definition. A
// library that called its loader directly would load the table again, reading the same text.
//
// Defined by its linkage name, as the library installs no header of the class:
// tesseract::UnicharAmbigs::LoadUniversal(const tesseract::UNICHARSET&, tesseract::UNICHARSET*)
extern "C" void skip_universal_ambiguities(void* ambiguities, const void* encoder_set, void* unicharset) __asm__(
    "_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");

extern "C" void skip_universal_ambiguities(void*, const void*, void*) {}
