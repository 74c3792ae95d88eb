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
        if (text == rawValue(LlmProvider::ollama)) return LlmProvider::ollama;
        if (text == rawValue(LlmProvider::openaiCompatible)) return LlmProvider::openaiCompatible;
        return LlmProvider::mlxLocal;
    }
    static OrderedJson encode(LlmProvider value) { return std::string(rawValue(value)); }
};

template <>
struct RecordFields<LanguageOption> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"code", &LanguageOption::code},
            Required{"native_name", &LanguageOption::nativeName},
            Required{"english_name", &LanguageOption::englishName},
        };
        return list;
    }
};

// Exclusion rules, one list a kind under the kind's stored key; a missing or null list is empty.
template <class R>
struct ExclusionLists {
    common::ExclusionRules R::*member;
};
template <class R>
ExclusionLists(common::ExclusionRules R::*) -> ExclusionLists<R>;

template <class R>
std::optional<RecordDecodeError> decode_field(const Json& object, R& record, const ExclusionLists<R>& field) {
    for (const auto kind : common::kExclusionKinds) {
        const auto key = common::stored_key(kind);
        std::vector<std::string> list;
        if (const Json* value = present_value(object, key)) {
            if (auto error = decode_into(key, *value, list)) return error;
        }
        (record.*field.member).take_stored(kind, std::move(list));
    }
    return std::nullopt;
}

template <class R>
void encode_field(OrderedJson& out, const R& record, const ExclusionLists<R>& field) {
    for (const auto kind : common::kExclusionKinds) {
        out[std::string(common::stored_key(kind))] =
            ValueCodec<std::vector<std::string>>::encode((record.*field.member).of(kind));
    }
}

template <>
struct RecordFields<AppSettings> {
    static const auto& fields() {
        using Texts = std::vector<std::string>;
        static const auto list = std::tuple{
            Required{"data_dir", &AppSettings::dataDir},
            Required{"model_dir", &AppSettings::modelDir},
            Required{"record_audio", &AppSettings::recordAudio},
            Required{"capture_interval_seconds", &AppSettings::captureIntervalSeconds},
            Defaulted{"storage_limit_bytes", &AppSettings::storageLimitBytes, AppSettings::defaultStorageLimitBytes},
            ExclusionLists{&AppSettings::exclusionRules},
            Defaulted{"protected_bundle_ids", &AppSettings::protectedBundleIds, Texts{}},
            Defaulted{"llm_provider", &AppSettings::llmProvider, LlmProvider::mlxLocal},
            Defaulted{"llm_base_url", &AppSettings::llmBaseUrl, std::string()},
            Defaulted{"llm_model", &AppSettings::llmModel, std::string()},
            Defaulted{"llm_api_key_set", &AppSettings::llmApiKeySet, false},
            Defaulted{"ui_language", &AppSettings::uiLanguage, std::string(AppSettings::defaultLanguage)},
            Defaulted{"summary_language", &AppSettings::summaryLanguage, std::string(AppSettings::defaultLanguage)},
            Defaulted{"language_options", &AppSettings::languageOptions, std::vector<LanguageOption>{}},
            Defaulted{"model_download_endpoint", &AppSettings::modelDownloadEndpoint, std::string()},
        };
        return list;
    }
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
        case LlmProvider::mlxLocal:
            return "Vantorel Local (MLX)";
        case LlmProvider::ollama:
            return "Ollama";
        case LlmProvider::openaiCompatible:
            return "OpenAI compatible";
    }
    return {};
}

LanguageOption LanguageOption::followSystem() {
    return LanguageOption{std::string(autoCode), "跟随系统", "Follow system"};
}

bool LanguageOption::isAuto() const {
    return without_case_and_marks(code) ==
           icu::UnicodeString(autoCode.data(), static_cast<int32_t>(autoCode.size()), "");
}

std::vector<LanguageOption> AppSettings::languagePickerOptions(std::string_view selected) const {
    std::vector<LanguageOption> options =
        languageOptions.empty() ? std::vector{LanguageOption::followSystem()} : languageOptions;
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
