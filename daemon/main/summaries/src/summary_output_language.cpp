#include "vantorel/daemon/summaries/summary_output_language.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/protocol/languages.hpp"

namespace vantorel::daemon {
namespace {

using common::equals_ignoring_ascii_case;

std::string lower_case(std::string_view text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

std::string code_of_preferred_language(const std::vector<std::string>& preferred_languages) {
    const std::string tag = preferred_languages.empty() ? std::string() : lower_case(preferred_languages.front());
    if (tag.starts_with("zh")) {
        const bool traditional = tag.find("hant") != std::string::npos || tag.find("-tw") != std::string::npos ||
                                 tag.find("-hk") != std::string::npos;
        return traditional ? "zh-Hant" : "zh-Hans";
    }
    std::string primary = tag.substr(0, tag.find('-'));
    return primary.empty() ? std::string("en") : primary;
}

}  // namespace

std::string summary_output_language(std::string_view summary_language_setting,
                                    const std::vector<std::string>& preferred_languages) {
    const std::string code = equals_ignoring_ascii_case(summary_language_setting, "auto")
                                 ? code_of_preferred_language(preferred_languages)
                                 : std::string(summary_language_setting);
    return std::string(protocol::language_display_name(code));
}

}  // namespace vantorel::daemon
