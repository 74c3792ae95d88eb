// Construction of FileError values for the file helpers of this module.
#pragma once

#include <filesystem>
#include <string_view>

#include "vantorel/common/file_error.hpp"

namespace vantorel::common::detail {

// "<what> <path>: <system error text>"; the path is shown with invalid UTF-8 replaced so
// the text can travel in JSON unchanged.
[[nodiscard]] FileError file_error(int error_number, std::string_view what, const std::filesystem::path& path);

// "<reason>: <path>", for a path a helper refuses to use.
[[nodiscard]] FileError refused_path_error(std::errc code, std::string_view reason, const std::filesystem::path& path);

}  // namespace vantorel::common::detail
