#include "vantorel/protocol/languages.hpp"

#include <array>

#include "vantorel/common/ascii_case.hpp"

namespace vantorel::protocol {
namespace {

struct LanguageRow {
    std::string_view code;
    std::string_view native_name;
    std::string_view english_name;
};

constexpr std::array<LanguageRow, 17> kSummaryLanguages{{
    {"auto", "跟随系统 / System", "Follow system"},
    {"en", "English", "English"},
    {"zh-Hans", "简体中文", "Chinese (Simplified)"},
    {"zh-Hant", "繁體中文", "Chinese (Traditional)"},
    {"es", "Español", "Spanish"},
    {"hi", "हिन्दी", "Hindi"},
    {"ar", "العربية", "Arabic"},
    {"pt", "Português", "Portuguese"},
    {"ru", "Русский", "Russian"},
    {"ja", "日本語", "Japanese"},
    {"de", "Deutsch", "German"},
    {"fr", "Français", "French"},
    {"ko", "한국어", "Korean"},
    {"it", "Italiano", "Italian"},
    {"tr", "Türkçe", "Turkish"},
    {"vi", "Tiếng Việt", "Vietnamese"},
    {"id", "Bahasa Indonesia", "Indonesian"},
}};

}  // namespace

std::vector<LanguageOption> summary_language_options() {
    std::vector<LanguageOption> options;
    options.reserve(kSummaryLanguages.size());
    for (const auto& row : kSummaryLanguages) {
        options.push_back({std::string(row.code), std::string(row.native_name), std::string(row.english_name)});
    }
    return options;
}

std::string_view language_display_name(std::string_view code) noexcept {
    for (const auto& row : kSummaryLanguages) {
        if (common::equals_ignoring_ascii_case(row.code, code)) return row.english_name;
    }
    return "English";
}

}  // namespace vantorel::protocol
