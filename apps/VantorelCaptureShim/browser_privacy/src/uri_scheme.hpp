// Reads a text as an RFC 3986 URI reference, the way a URL-components parser would accept it.
// Threading: safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::browser_privacy {

// The scheme of the text when the whole text is a well-formed URI with a scheme; none for a
// relative reference or for a text the grammar refuses (blanks, stray "%", a bad port ...).
[[nodiscard]] std::optional<std::string_view> uri_scheme(std::string_view text);

}  // namespace vantorel::browser_privacy
