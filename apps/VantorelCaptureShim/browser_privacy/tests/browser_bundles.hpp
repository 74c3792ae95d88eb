// Bundle identifiers of the browsers the privacy tests play.
#pragma once

#include <string_view>

namespace vantorel::browser_privacy {

inline constexpr std::string_view kChrome = "com.google.Chrome";
inline constexpr std::string_view kFirefox = "org.mozilla.firefox";

}  // namespace vantorel::browser_privacy
