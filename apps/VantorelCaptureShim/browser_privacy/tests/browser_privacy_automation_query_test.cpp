#include "vantorel/browser_privacy/browser_privacy_automation_query.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vantorel::browser_privacy {
namespace {

using State = BrowserPrivacyState;

TEST(BrowserPrivacyAutomationQuery, ChromiumScriptCarriesTheIdentifierAsGiven) {
    const auto query = BrowserPrivacyAutomationQuery::make("com.Google.Chrome.Canary");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->bundle_identifier, "com.Google.Chrome.Canary");
    EXPECT_EQ(query->script,
              "if application id \"com.Google.Chrome.Canary\" is running then\n"
              "    tell application id \"com.Google.Chrome.Canary\"\n"
              "        if (count of windows) is 0 then return \"vantorel:unknown\"\n"
              "        try\n"
              "            set window_mode to mode of front window as text\n"
              "            if window_mode is \"incognito\" then return \"vantorel:private\"\n"
              "            if window_mode is \"normal\" then return \"vantorel:regular\"\n"
              "        end try\n"
              "    end tell\n"
              "end if\n"
              "return \"vantorel:unknown\"");
}

TEST(BrowserPrivacyAutomationQuery, ArcScriptAsksForTheIncognitoProperty) {
    const auto query = BrowserPrivacyAutomationQuery::make("company.thebrowser.Browser");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->script,
              "if application id \"company.thebrowser.Browser\" is running then\n"
              "    tell application id \"company.thebrowser.Browser\"\n"
              "        if (count of windows) is 0 then return \"vantorel:unknown\"\n"
              "        try\n"
              "            if incognito of front window then\n"
              "                return \"vantorel:private\"\n"
              "            else\n"
              "                return \"vantorel:regular\"\n"
              "            end if\n"
              "        end try\n"
              "    end tell\n"
              "end if\n"
              "return \"vantorel:unknown\"");
}

TEST(BrowserPrivacyAutomationQuery, ScriptTextsAroundTheIdentifierHaveFixedLengths) {
    for (const auto& [identifier, fixed_length] :
         {std::pair<std::string, std::size_t>{"google-chrome", 406}, {"company.thebrowser.browser.beta", 369}}) {
        const auto query = BrowserPrivacyAutomationQuery::make(identifier);
        ASSERT_TRUE(query) << identifier;
        EXPECT_EQ(query->script.size() - 2 * identifier.size(), fixed_length) << identifier;
    }
}

TEST(BrowserPrivacyAutomationQuery, OnlyScriptedFamiliesGetAQuery) {
    for (const char* identifier : {"com.apple.Safari", "org.mozilla.firefox", "firefox-esr", "company.thebrowser.dia",
                                   "com.duckduckgo.macos.browser", "org.gnome.TextEditor", "", "com.google.chrome\""}) {
        EXPECT_FALSE(BrowserPrivacyAutomationQuery::make(identifier)) << identifier;
    }
    EXPECT_FALSE(BrowserPrivacyAutomationQuery::make(std::nullopt));
}

TEST(BrowserPrivacyAutomationQuery, EqualWhenBothFieldsAreEqual) {
    EXPECT_EQ(BrowserPrivacyAutomationQuery::make("chromium"), BrowserPrivacyAutomationQuery::make("chromium"));
    EXPECT_NE(BrowserPrivacyAutomationQuery::make("chromium"), BrowserPrivacyAutomationQuery::make("Chromium"));
}

struct ParseCase {
    std::string output;
    State expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.output << '"';
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheAnswer) {
    EXPECT_EQ(BrowserPrivacyAutomationQuery::parse(GetParam().output), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{"vantorel:private", State::private_browsing(BrowserPrivacyEvidence::BrowserAutomation)},
        ParseCase{"vantorel:private\n", State::private_browsing(BrowserPrivacyEvidence::BrowserAutomation)},
        ParseCase{"  vantorel:private \r\n", State::private_browsing(BrowserPrivacyEvidence::BrowserAutomation)},
        ParseCase{"vantorel:regular\n", State::regular(BrowserPrivacyEvidence::BrowserAutomation)},
        ParseCase{"vantorel:unknown\n", State::unknown()}, ParseCase{"", State::unknown()},
        ParseCase{"VANTOREL:PRIVATE", State::unknown()}, ParseCase{"vantorel:private extra", State::unknown()},
        ParseCase{"incognito", State::unknown()}));

}  // namespace
}  // namespace vantorel::browser_privacy
