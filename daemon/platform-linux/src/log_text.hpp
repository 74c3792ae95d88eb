// Helper text as this module's error and debug renderings show it.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::platform_linux::detail {

// The text as it stands inside double quotes: quotes, backslashes and control characters
// escaped, so outside text can neither break nor forge the line it is shown in.
[[nodiscard]] std::string escaped(std::string_view text);

}  // namespace vantorel::platform_linux::detail
