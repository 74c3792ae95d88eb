// The text of a log line as the logging facility writes it, for logs of their own (the
// application's log file): one line whatever the message holds.
// Threading: a pure function; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/log.hpp"

namespace vantorel::common {

// C0 controls, DEL and C1 controls escaped (\n, \r, \t, \xNN, \uNNNN); ill-formed UTF-8 escaped
// byte by byte, or none at all with DropLine.
[[nodiscard]] std::optional<std::string> escaped_log_text(std::string_view message, InvalidUtf8 invalid_utf8);

// The pieces of a text between its line breaks (LF, VT, FF, CR, CR LF, NEL, U+2028, U+2029),
// empty pieces included, so that text from outside can be logged one line per piece.
[[nodiscard]] std::vector<std::string_view> split_at_line_breaks(std::string_view text);

}  // namespace vantorel::common
