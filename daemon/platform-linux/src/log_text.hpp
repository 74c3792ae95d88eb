// Helper text as this module's log and error lines show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel::platform_linux::detail {

enum class Quoting : std::uint8_t {
    // The text stands alone on a log line: only control characters are escaped.
    Bare,
    // The text is shown inside double quotes: quotes and backslashes are escaped too.
    Quoted,
};

// Escapes control characters, so outside text can neither break nor forge the line it is
// shown in.
[[nodiscard]] std::string escaped(std::string_view text, Quoting quoting);

}  // namespace vantorel::platform_linux::detail
