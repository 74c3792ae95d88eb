// The user's preferred languages as language tags (en-GB, pt-BR), in the user's order, from
// the locale variables of an Environment the way message catalogues read them.
// Threading: pure functions over values; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vantorel/common/environment.hpp"

namespace vantorel::platform_linux {

struct LocaleEnvironment {
    std::optional<std::string> language;     // LANGUAGE: a colon-separated priority list
    std::optional<std::string> lc_all;       // LC_ALL
    std::optional<std::string> lc_messages;  // LC_MESSAGES
    std::optional<std::string> lang;         // LANG

    [[nodiscard]] static LocaleEnvironment of(const common::Environment& environment);
};

// Empty when no language is set (or only the C locale).
[[nodiscard]] std::vector<std::string> preferred_languages(const LocaleEnvironment& environment);

}  // namespace vantorel::platform_linux
