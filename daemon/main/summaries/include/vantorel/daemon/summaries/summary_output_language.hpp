// The language the slot summariser asks the model to write in: the summary-language setting,
// or for "auto" the user's first preferred language folded to one of the summary options,
// given by its English display name ("English" when no option matches).
// Threading: a pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::daemon {

[[nodiscard]] std::string summary_output_language(std::string_view summary_language_setting,
                                                  const std::vector<std::string>& preferred_languages);

}  // namespace vantorel::daemon
