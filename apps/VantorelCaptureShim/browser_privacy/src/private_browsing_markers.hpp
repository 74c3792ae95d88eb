// The phrases that name private browsing in the languages of the browsers' interfaces, in
// their comparison form (text_folding.hpp), built once on first use and read-only afterwards.
// Threading: safe to call from any thread, also the first time.
#pragma once

#include <span>
#include <string>

namespace vantorel::browser_privacy {

[[nodiscard]] std::span<const std::string> private_browsing_markers();

}  // namespace vantorel::browser_privacy
