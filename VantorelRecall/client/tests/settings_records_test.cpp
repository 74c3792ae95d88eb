#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "vantorel/recall_client/settings_records.hpp"

namespace vantorel::recall_client {
namespace {

using testing::decoded;
using testing::expect_failures;

constexpr std::string_view kRequiredSettings =
    R"({"data_dir":"/d","model_dir":"/m","record_audio":true,"capture_interval_seconds":10)";

std::string settings_with(std::string_view more) {
    return std::string(kRequiredSettings) + std::string(more) + "}";
}

TEST(SettingsRecordsTest, OnlyTheFourRequiredKeysMustBeThere) {
    const auto settings = decoded<AppSettings>(settings_with(""));
    EXPECT_EQ(settings,
              (AppSettings{.data_dir = "/d", .model_dir = "/m", .record_audio = true, .capture_interval_seconds = 10}));
    EXPECT_EQ(settings.storage_limit_bytes, 100'000'000'000ULL);
    EXPECT_EQ(settings.ui_language, "auto");
    EXPECT_EQ(settings.summary_language, "auto");
    EXPECT_EQ(decoded<AppSettings>(settings_with(R"(,"storage_limit_bytes":null)")).storage_limit_bytes,
              AppSettings::kDefaultStorageLimitBytes);
    expect_failures<AppSettings>({
        {R"({"data_dir":"/d","model_dir":"/m","record_audio":true})", "capture_interval_seconds"},
        {settings_with(R"(,"llm_provider":1)"), "llm_provider"},
        {settings_with(R"(,"language_options":[{"code":"en","native_name":"English"}])"),
         "language_options[0].english_name"},
        {settings_with(R"(,"storage_limit_bytes":-1)"), "storage_limit_bytes"},
        {settings_with(R"(,"excluded_domains":["bank.example",1])"), "excluded_domains[1]"},
    });
}

TEST(SettingsRecordsTest, ProviderNamesAreReadLeniently) {
    const struct {
        std::string_view json;
        LlmProvider provider;
    } cases[] = {
        {R"(,"llm_provider":"ollama")", LlmProvider::Ollama},
        {R"(,"llm_provider":"openai_compatible")", LlmProvider::OpenAiCompatible},
        {R"(,"llm_provider":"Ollama")", LlmProvider::MlxLocal},
        {R"(,"llm_provider":"anthropic")", LlmProvider::MlxLocal},
        {R"(,"llm_provider":"")", LlmProvider::MlxLocal},
        {R"(,"llm_provider":null)", LlmProvider::MlxLocal},
    };
    for (const auto& [json, provider] : cases) {
        EXPECT_EQ(decoded<AppSettings>(settings_with(json)).llm_provider, provider) << json;
    }
    EXPECT_EQ(fromRawValue<LlmProvider>("Ollama"), std::nullopt);
    EXPECT_EQ(title(LlmProvider::MlxLocal), "Vantorel Local (MLX)");
    EXPECT_EQ(allCases<LlmProvider>(),
              (std::array<LlmProvider, 3>{LlmProvider::MlxLocal, LlmProvider::Ollama, LlmProvider::OpenAiCompatible}));
}

TEST(SettingsRecordsTest, LanguagePickerAlwaysShowsTheCurrentValue) {
    const LanguageOption automatic{"auto", "跟随系统", "Follow system"};
    const LanguageOption english{"en", "English", "English"};
    const LanguageOption japanese{"ja", "日本語", "Japanese"};
    const auto own = [](std::string_view code) {
        return LanguageOption{std::string(code), std::string(code), std::string(code)};
    };
    const struct {
        std::vector<LanguageOption> options;
        std::string_view selected;
        std::vector<LanguageOption> expected;
    } cases[] = {
        {{}, "zh-Hans", {followSystemLanguage(), own("zh-Hans")}},
        {{automatic, english, japanese}, "en", {automatic, english, japanese}},
        {{automatic, english, japanese}, "EN", {automatic, english, japanese, own("EN")}},
        {{automatic, english, japanese}, "", {automatic, english, japanese}},
        {{english, japanese}, "auto", {english, japanese, own("auto")}},
    };
    for (const auto& [options, selected, expected] : cases) {
        AppSettings settings;
        settings.language_options = options;
        EXPECT_EQ(languagePickerOptions(settings, selected), expected) << selected;
    }
    EXPECT_TRUE(isAutoLanguage(own("auto")));
}

TEST(SettingsRecordsTest, TheAutomaticEntryIgnoresCaseAndMarks) {
    // Diacritics do not count either: "\u00e0uto" is the automatic entry too.
    const struct {
        std::string_view code;
        bool isAuto;
    } cases[] = {{"auto", true}, {"Auto", true}, {"AUTO", true}, {"\u00e0uto", true}, {"ja", false}, {"autom", false}};
    for (const auto& [code, isAuto] : cases) {
        const LanguageOption option{std::string(code), "x", "e"};
        EXPECT_EQ(isAutoLanguage(option), isAuto) << code;
    }
}

TEST(SettingsRecordsTest, EndpointProbe) {
    EXPECT_EQ(namedRemoteModel("llama3").name, "llama3");
    EXPECT_EQ(namedRemoteModel("llama3", "Llama 3").name, "Llama 3");
    EXPECT_EQ(decoded<LlmEndpointStatus>(
                  R"({"reachable":false,"models":[],"error":"refused","default_base_url":"http://127.0.0.1:11434"})"),
              (LlmEndpointStatus{false, {}, std::nullopt, "refused", "http://127.0.0.1:11434"}));
    expect_failures<LlmEndpointStatus>({
        {R"({"reachable":true,"models":[{"id":"m"}],"default_base_url":"u"})", "models[0].name"},
    });
}

}  // namespace
}  // namespace vantorel::recall_client
