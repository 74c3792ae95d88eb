// Short readable places and loose text matching for slot cards: opaque identifiers and
// browser-internal places are recognised and dropped, web and file addresses shortened, and
// every stored text clipped by Unicode scalar values with a trailing "…".
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::store {

// A UUID, hash or long hexadecimal token (query and fragment ignored, "/" and "-" not counted).
[[nodiscard]] bool is_opaque_id(std::string_view text);
// Empty, or a place such as "about:blank", "chrome://…" or "data:…".
[[nodiscard]] bool is_chrome_noise(std::string_view text);
// A file address's last segment; a web address without scheme, opaque segments as "…" and
// the query clipped; anything else clipped to 80.
[[nodiscard]] std::string shorten_place(std::string_view text);
// NFKC, lower-cased, white space dropped.
[[nodiscard]] std::string fold_for_match(std::string_view text);
// The text itself when it has at most `max_chars` characters, else its first max_chars - 1
// followed by "…".
[[nodiscard]] std::string clip(std::string_view text, std::size_t max_chars);

}  // namespace vantorel::store
