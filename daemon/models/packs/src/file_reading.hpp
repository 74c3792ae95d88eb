// Whole-file reads of the small files a pack holds (markers, tokenizer inputs).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantorel::models {

[[nodiscard]] std::expected<std::string, std::error_code> read_file_text(const std::filesystem::path& path);

}  // namespace vantorel::models
