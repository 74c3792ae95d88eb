#include "vantorel/recall_client/settings_records.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "field_codec.hpp"

namespace vantorel::recall_client {
namespace detail {

template <>
struct ValueCodec<LlmProvider> {
    static Decoded<LlmProvider> decode(const Json& value) {
        if (!value.is_string()) return std::unexpected(failure("expected a string"));
        const auto& text = value.get_ref<const std::string&>();
        // A provider this version does not know falls back to the local model.
        return fromRawValue<LlmProvider>(text).value_or(LlmProvider::MlxLocal);
    }
    static OrderedJson encode(LlmProvider value) { return std::string(rawValue(value)); }
};

}  // namespace detail

namespace {

// Case-folded, decomposed and stripped of combining marks, so "Auto" and "àuto" compare as "auto".
icu::UnicodeString without_case_and_marks(std::string_view text) {
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    folded.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return folded;
    icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return folded;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare;
}

}  // namespace

std::string_view title(LlmProvider provider) noexcept {
    switch (provider) {
        case LlmProvider::MlxLocal:
            return "Vantorel Local (MLX)";
        case LlmProvider::Ollama:
            return "Ollama";
        case LlmProvider::OpenAiCompatible:
            return "OpenAI compatible";
    }
    return {};
}

LanguageOption followSystemLanguage() {
    return LanguageOption{std::string(kAutoLanguageCode), "跟随系统", "Follow system"};
}

bool isAutoLanguage(const LanguageOption& option) {
    return without_case_and_marks(option.code) ==
           icu::UnicodeString(kAutoLanguageCode.data(), static_cast<int32_t>(kAutoLanguageCode.size()), "");
}

std::vector<LanguageOption> languagePickerOptions(const AppSettings& settings, std::string_view selected) {
    std::vector<LanguageOption> options =
        settings.language_options.empty() ? std::vector{followSystemLanguage()} : settings.language_options;
    if (selected.empty()) return options;
    const bool listed =
        std::ranges::any_of(options, [&](const LanguageOption& option) { return option.code == selected; });
    if (!listed) options.push_back(LanguageOption{std::string(selected), std::string(selected), std::string(selected)});
    return options;
}

LlmRemoteModel namedRemoteModel(std::string id, std::optional<std::string> name) {
    std::string shown = name ? std::move(*name) : id;
    return LlmRemoteModel{std::move(id), std::move(shown)};
}

VANTOREL_RECALL_RECORD_JSON(LlmProvider);
VANTOREL_RECALL_RECORD_JSON(LanguageOption);
VANTOREL_RECALL_RECORD_JSON(AppSettings);
VANTOREL_RECALL_RECORD_JSON(LlmRemoteModel);
VANTOREL_RECALL_RECORD_JSON(LlmEndpointStatus);

}  // namespace vantorel::recall_client
