// The interface's typeface: DejaVu Sans, the face its layouts are measured in, whichever face the
// system prefers for sans-serif text. A script DejaVu Sans lacks (Devanagari, the CJK scripts)
// falls back to the system's font for that script, so each language the interface names draws in
// a font that has it.
// Threading: GUI thread, once the application object exists and before any window is made.
#pragma once

namespace vantorel::chrome {

void useInterfaceFont();

}  // namespace vantorel::chrome
