#include "vantorel/platform_linux/locale.hpp"

#include <string_view>

namespace vantorel::platform_linux {
namespace {

std::optional<std::string> variable(const common::Environment& environment, std::string_view name) {
    const auto value = environment.value(name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// "en_GB.UTF-8@euro" → "en-GB"; nothing for the C locale.
std::optional<std::string> language_tag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

}  // namespace

LocaleEnvironment LocaleEnvironment::of(const common::Environment& environment) {
    return {variable(environment, "LANGUAGE"), variable(environment, "LC_ALL"), variable(environment, "LC_MESSAGES"),
            variable(environment, "LANG")};
}

std::vector<std::string> preferred_languages(const LocaleEnvironment& environment) {
    // The message locale is the first of these that is set and not empty.
    std::string_view locale;
    for (const auto* candidate : {&environment.lc_all, &environment.lc_messages, &environment.lang}) {
        if (*candidate && !(*candidate)->empty()) {
            locale = **candidate;
            break;
        }
    }
    // As for message catalogues: LANGUAGE counts only when the locale is not the C locale.
    const auto locale_tag = language_tag(locale);
    if (!locale_tag) return {};
    if (!environment.language || environment.language->empty()) return {*locale_tag};
    std::vector<std::string> languages;
    std::string_view list = *environment.language;
    while (!list.empty()) {
        const auto end = list.find(':');
        if (const auto tag = language_tag(list.substr(0, end))) languages.push_back(*tag);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    if (languages.empty()) languages.push_back(*locale_tag);
    return languages;
}

}  // namespace vantorel::platform_linux
