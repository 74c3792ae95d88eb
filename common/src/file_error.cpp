#include "file_error_detail.hpp"

#include "vantorel/common/utf8.hpp"

namespace vantorel::common::detail {

FileError file_error(int error_number, std::string_view what, const std::filesystem::path& path) {
    const std::error_code code(error_number, std::generic_category());
    std::string message(what);
    message.append(" ").append(decode_utf8_lossy(path.native())).append(": ").append(code.message());
    return FileError{code, std::move(message)};
}

FileError refused_path_error(std::errc code, std::string_view reason, const std::filesystem::path& path) {
    std::string message(reason);
    message.append(": ").append(decode_utf8_lossy(path.native()));
    return FileError{std::make_error_code(code), std::move(message)};
}

}  // namespace vantorel::common::detail
