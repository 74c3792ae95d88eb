// The helper's log: one line "capture-shim: <message>" per call on standard error, written in
// one write, with no time stamp and no level, through the common logging facility (control
// characters escaped, back-to-back repeats counted). Safe to call from any thread.
#pragma once

#include <string_view>

namespace vantorel::shim {

// A message that is not valid UTF-8 is not written.
void log(std::string_view message);

}  // namespace vantorel::shim
