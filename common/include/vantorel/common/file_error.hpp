// The error of the file helpers in this module: the system error code (errno values in the
// generic category; std::errc::invalid_argument for a path the helper refuses) and a display
// text naming the operation and the path.
// Threading: a plain value.
#pragma once

#include <string>
#include <system_error>

namespace vantorel::common {

struct FileError {
    std::error_code code;
    std::string message;

    [[nodiscard]] const std::string& text() const noexcept { return message; }
};

}  // namespace vantorel::common
