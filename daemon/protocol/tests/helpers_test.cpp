// Summary languages and provider names.
#include <gtest/gtest.h>

#include "vantorel/protocol/languages.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::protocol {
namespace {

TEST(LanguagesTest, TableHasSeventeenRowsInOrder) {
    const auto options = summary_language_options();
    ASSERT_EQ(options.size(), 17U);
    EXPECT_EQ(options.front().code, "auto");
    EXPECT_EQ(options.front().native_name, "跟随系统 / System");
    EXPECT_EQ(options.front().english_name, "Follow system");
    EXPECT_EQ(options[2].native_name, "简体中文");
    EXPECT_EQ(options.back().code, "id");
    EXPECT_EQ(options.back().english_name, "Indonesian");
    EXPECT_EQ(JsonValue(options[15]).dump(), R"({"code":"vi","english_name":"Vietnamese","native_name":"Tiếng Việt"})");
}

TEST(LanguagesTest, DisplayNameFoldsAsciiCaseOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ZH-HANS", "Chinese (Simplified)"},
        {"zh-hant", "Chinese (Traditional)"},
        {"auto", "Follow system"},
        {"de", "German"},
        {" de", "English"},
        {"de ", "English"},
        {"", "English"},
        {"xx", "English"},
        {"zh", "English"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(language_display_name(code), name) << code;
}

TEST(LlmProviderTest, ParseTrimsAndFoldsAsciiCase) {
    const struct {
        std::string_view name;
        std::optional<LlmProvider::Value> expected;
    } cases[] = {
        {" OpenAI ", LlmProvider::OpenAiCompatible},
        {"\u3000openai-compatible\n", LlmProvider::OpenAiCompatible},
        {"openai_compatible", LlmProvider::OpenAiCompatible},
        {"MLX", LlmProvider::MlxLocal},
        {"local", LlmProvider::MlxLocal},
        {"builtin", LlmProvider::MlxLocal},
        {"Built_In", LlmProvider::MlxLocal},
        {"mlx_local", LlmProvider::MlxLocal},
        {"mlx-local", LlmProvider::MlxLocal},
        {"Ollama", LlmProvider::Ollama},
        {"open-ai", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"ollama2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = LlmProvider::parse(c.name);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(LlmProvider::Value(*parsed), *c.expected) << c.name;
        }
    }
}

TEST(LlmProviderTest, JsonNamesAreLenientAndWriteTheirWireNames) {
    EXPECT_EQ(LlmProvider::from_json_name("open-ai"), LlmProvider::MlxLocal);
    EXPECT_EQ(LlmProvider::from_json_name(""), LlmProvider::MlxLocal);
    EXPECT_EQ(LlmProvider::from_json_name("ollama"), LlmProvider::Ollama);
    EXPECT_EQ(JsonValue(LlmProvider(LlmProvider::MlxLocal)), JsonValue("mlx_local"));
    EXPECT_EQ(JsonValue(LlmProvider(LlmProvider::Ollama)), JsonValue("ollama"));
    EXPECT_EQ(JsonValue(LlmProvider(LlmProvider::OpenAiCompatible)), JsonValue("openai_compatible"));
}

}  // namespace
}  // namespace vantorel::protocol
