// The fixed table of summary languages and the English name of a language code.
// Threading: pure functions, safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "vantorel/protocol/settings_records.hpp"

namespace vantorel::protocol {

// The 17 choices, "auto" first, in the order the settings reply lists them.
[[nodiscard]] std::vector<LanguageOption> summary_language_options();

// English name of the row whose code equals `code` ignoring ASCII case (no trimming);
// "English" when no row matches.
[[nodiscard]] std::string_view language_display_name(std::string_view code) noexcept;

}  // namespace vantorel::protocol
