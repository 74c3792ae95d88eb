// The data fence around everything captured or typed that reaches the language model, so the
// model can tell data from instructions and data cannot close the fence early.
// Threading: pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::harness {

inline constexpr std::string_view kFenceClose = "<<<END_VANTOREL_DATA>>>";
// Same length in UTF-8 as the closing marker it stands in for.
inline constexpr std::string_view kFenceCloseReplacement = "\u2039END_VANTOREL_DATA\u203a";

// "<<<VANTOREL_DATA kind=<kind>>>>" LF text LF "<<<END_VANTOREL_DATA>>>", every closing marker
// inside the text replaced.
[[nodiscard]] std::string untrusted(std::string_view kind, std::string_view text);

// The fence a renderer is handed; the runner passes `untrusted`.
using FenceFn = std::string (*)(std::string_view kind, std::string_view text);

}  // namespace vantorel::harness
