// Whether a location an application reports (an address bar's text, a document's URL) names a
// local file rather than a page: "file://..." or an absolute path; "//host/..." is a network
// address, not a path. The capture helper and the vault sort locations by this one rule, so a
// snapshot's address and the activity read back from it agree on what counts as a file.
// Threading: a pure function.
#pragma once

#include <string_view>

namespace vantorel::common {

[[nodiscard]] constexpr bool is_file_location(std::string_view text) noexcept {
    return text.starts_with("file://") || (text.starts_with('/') && !text.starts_with("//"));
}

}  // namespace vantorel::common
