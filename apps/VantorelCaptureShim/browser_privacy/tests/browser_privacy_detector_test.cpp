#include "vantorel/browser_privacy/browser_privacy_detector.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "browser_bundles.hpp"

namespace vantorel::browser_privacy {
namespace {

using Evidence = BrowserPrivacyEvidence;
using State = BrowserPrivacyState;

struct Observed {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> identifier;
    ElementPlace place = ElementPlace::BrowserChrome;
};

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

struct ObserveCase {
    std::string name;
    std::optional<std::string> bundle_identifier;
    std::vector<Observed> elements;
    State expected;
};

class ObserveTest : public ::testing::TestWithParam<ObserveCase> {};

TEST_P(ObserveTest, ChromeEvidenceDecides) {
    const ObserveCase& c = GetParam();
    BrowserPrivacyDetector detector(view(c.bundle_identifier));
    for (const Observed& e : c.elements) {
        detector.observe(view(e.role), view(e.title), view(e.description), view(e.identifier), e.place);
    }
    EXPECT_EQ(detector.resolve(std::nullopt), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObserveTest,
    ::testing::Values(
        ObserveCase{"AccentedDescriptionMatchesPlainMarker",
                    std::string(kChrome),
                    {{"AXButton", std::nullopt, "Navigation privée", std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"FullWidthUpperCaseTitleMatches",
                    std::string(kChrome),
                    {{"AXImage", "ＩＮＣＯＧＮＩＴＯ", std::nullopt, std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"HalfWidthKatakanaMatches",
                    std::string(kChrome),
                    {{"AXStaticText", "ｼｰｸﾚｯﾄ", std::nullopt, std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"GreekWithTonosMatches",
                    std::string(kChrome),
                    {{"AXStaticText", "Ιδιωτική περιήγηση", std::nullopt, std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"TitleExactlyPrivate",
                    std::string(kChrome),
                    {{"AXStaticText", " Private", std::nullopt, std::nullopt},
                     {"AXStaticText", "PRIVATE", std::nullopt, std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"PrivateeerIsNoMarker",
                    std::string(kChrome),
                    {{"AXStaticText", "Privateer", std::nullopt, std::nullopt}},
                    State::unknown()},
        ObserveCase{"MenuItemOfferingPrivateWindowNeverCounts",
                    std::string(kChrome),
                    {{"AXMenuItem", "New Incognito Window", std::nullopt, "new-incognito-window"},
                     {"AXMenu", "Private Browsing", std::nullopt, std::nullopt},
                     {"AXMenuBar", "Incognito", std::nullopt, std::nullopt}},
                    State::unknown()},
        ObserveCase{"PageContentNeverCounts",
                    std::string(kChrome),
                    {{"AXStaticText", "Incognito mode explained", std::nullopt, "incognito", ElementPlace::WebContent},
                     {"AXStaticText", "Incognito", std::nullopt, std::nullopt, ElementPlace::OutsideBrowserWindow}},
                    State::unknown()},
        ObserveCase{"IdentifierComesBeforeTitle",
                    std::string(kChrome),
                    {{"AXImage", "Incognito", std::nullopt, "incognito-badge"}},
                    State::private_browsing(Evidence::AccessibilityIdentifier)},
        ObserveCase{"IdentifierWordsSurviveSeparators",
                    std::string(kChrome),
                    {{"AXImage", std::nullopt, std::nullopt, "Private_Browsing_Indicator2"}},
                    State::private_browsing(Evidence::AccessibilityIdentifier)},
        ObserveCase{"CamelCaseIdentifier",
                    std::string("com.microsoft.edgemac"),
                    {{"AXButton", std::nullopt, std::nullopt, "InPrivateButton"}},
                    State::private_browsing(Evidence::AccessibilityIdentifier)},
        ObserveCase{"IdentifierWithoutStableWordIsNoEvidence",
                    std::string(kChrome),
                    {{"AXButton", std::nullopt, std::nullopt, "private-key-button"}},
                    State::unknown()},
        ObserveCase{"FirstEvidenceStays",
                    std::string(kChrome),
                    {{"AXStaticText", "Private window", std::nullopt, std::nullopt},
                     {"AXImage", std::nullopt, std::nullopt, "incognito-badge"}},
                    State::private_browsing(Evidence::AccessibilityLabel)},
        ObserveCase{"ApplicationThatIsNoBrowserIgnoresEverything",
                    std::string("org.gnome.TextEditor"),
                    {{"AXImage", "Incognito", std::nullopt, "incognito-badge"}},
                    State::regular(Evidence::NotBrowser)},
        ObserveCase{"ChineseMarkerInsideASentence",
                    std::string("chromium"),
                    {{"AXStaticText", std::nullopt, "您正在无痕模式下浏览", std::nullopt}},
                    State::private_browsing(Evidence::AccessibilityLabel)}),
    [](const ::testing::TestParamInfo<ObserveCase>& info) { return info.param.name; });

struct ResolveCase {
    std::string name;
    std::optional<std::string> bundle_identifier;
    std::optional<Observed> chrome_element;
    State automation;
    std::optional<std::string> window_title;
    State expected;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, CombinesTheEvidence) {
    const ResolveCase& c = GetParam();
    BrowserPrivacyDetector detector(view(c.bundle_identifier));
    if (const auto& e = c.chrome_element) {
        detector.observe(view(e->role), view(e->title), view(e->description), view(e->identifier), e->place);
    }
    EXPECT_EQ(detector.resolve(c.automation, view(c.window_title)), c.expected);
}

const Observed kIncognitoBadge{"AXImage", std::nullopt, std::nullopt, "incognito-badge"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(ResolveCase{"NoBrowserIsRegularWhateverTheScriptSays", std::string("org.gnome.Terminal"),
                                  std::nullopt, State::private_browsing(Evidence::BrowserAutomation),
                                  std::string("Private Browsing"), State::regular(Evidence::NotBrowser)},
                      ResolveCase{"NoIdentifierIsNoBrowser", std::nullopt, std::nullopt, State::unknown(), std::nullopt,
                                  State::regular(Evidence::NotBrowser)},
                      ResolveCase{"FirefoxTitleEndingWithMarker", std::string(kFirefox), std::nullopt, State::unknown(),
                                  std::string("Example Domain — Mozilla Firefox PRIVATE BROWSING"),
                                  State::private_browsing(Evidence::FirefoxWindowTitle)},
                      ResolveCase{"LinuxFirefoxTitle", std::string("firefox-esr"), std::nullopt, State::unknown(),
                                  std::string("Mozilla Firefox Private Browsing"),
                                  State::private_browsing(Evidence::FirefoxWindowTitle)},
                      ResolveCase{"FirefoxTitleWithMarkerInTheMiddleDecidesNothing", std::string(kFirefox),
                                  std::nullopt, State::unknown(),
                                  std::string("Private Browsing tips — Mozilla Firefox"), State::unknown()},
                      ResolveCase{"FirefoxLikeTitleInChromiumDecidesNothing", std::string(kChrome), std::nullopt,
                                  State::unknown(), std::string("Mozilla Firefox Private Browsing"), State::unknown()},
                      ResolveCase{"ScriptedPrivateWinsOverEverything", std::string(kChrome), kIncognitoBadge,
                                  State::private_browsing(Evidence::BrowserAutomation), std::string("New Tab"),
                                  State::private_browsing(Evidence::BrowserAutomation)},
                      ResolveCase{"FirefoxTitleBeatsScriptedRegular", std::string(kFirefox), std::nullopt,
                                  State::regular(Evidence::BrowserAutomation),
                                  std::string("Start Page — Private Browsing"),
                                  State::private_browsing(Evidence::FirefoxWindowTitle)},
                      ResolveCase{"FirefoxTitleBeatsChrome", std::string(kFirefox), kIncognitoBadge, State::unknown(),
                                  std::string("Mozilla Firefox Private Browsing"),
                                  State::private_browsing(Evidence::FirefoxWindowTitle)},
                      ResolveCase{"ChromeEvidenceBeatsScriptedRegular", std::string(kChrome), kIncognitoBadge,
                                  State::regular(Evidence::BrowserAutomation), std::nullopt,
                                  State::private_browsing(Evidence::AccessibilityIdentifier)},
                      ResolveCase{"ScriptedRegularWithoutOtherEvidence", std::string(kChrome), std::nullopt,
                                  State::regular(Evidence::BrowserAutomation), std::string("New Tab - Google Chrome"),
                                  State::regular(Evidence::BrowserAutomation)},
                      ResolveCase{"NothingDecided", std::string("com.apple.Safari"), std::nullopt, State::unknown(),
                                  std::string("Apple"), State::unknown()}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST(BrowserPrivacyDetector, KnowsBrowsersOnly) {
    EXPECT_TRUE(BrowserPrivacyDetector("com.apple.Safari").is_known_browser());
    EXPECT_TRUE(BrowserPrivacyDetector("google-chrome").is_known_browser());
    EXPECT_FALSE(BrowserPrivacyDetector("org.gnome.Nautilus").is_known_browser());
    EXPECT_FALSE(BrowserPrivacyDetector(std::nullopt).is_known_browser());
}

TEST(BrowserPrivacyEvidence, RawValues) {
    EXPECT_EQ(raw_value(Evidence::NotBrowser), "not_browser");
    EXPECT_EQ(raw_value(Evidence::BrowserAutomation), "browser_automation");
    EXPECT_EQ(raw_value(Evidence::FirefoxWindowTitle), "firefox_window_title");
    EXPECT_EQ(raw_value(Evidence::AccessibilityIdentifier), "accessibility_identifier");
    EXPECT_EQ(raw_value(Evidence::AccessibilityLabel), "accessibility_label");
}

struct RedactionCase {
    std::optional<std::string> value;
    std::optional<std::string> redacted_when_private;
};

void PrintTo(const RedactionCase& c, std::ostream* out) {
    *out << c.value.value_or("none");
}

class RedactedUrlTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactedUrlTest, KeepsOnlyLocalLocationsOfPrivateWindows) {
    const RedactionCase& c = GetParam();
    EXPECT_EQ(BrowserPrivacyDetector::redacted_url(view(c.value), PrivateBrowsing::On), c.redacted_when_private);
    EXPECT_EQ(BrowserPrivacyDetector::redacted_url(view(c.value), PrivateBrowsing::Off), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedactedUrlTest,
                         ::testing::Values(RedactionCase{"https://example.com/secret", std::nullopt},
                                           RedactionCase{"chrome://settings", std::nullopt},
                                           RedactionCase{"//cdn.example.com/a.js", std::nullopt},
                                           RedactionCase{"example.com", std::nullopt},
                                           RedactionCase{"/home/user/notes.txt", "/home/user/notes.txt"},
                                           RedactionCase{"file:///home/user/a.pdf", "file:///home/user/a.pdf"},
                                           RedactionCase{std::nullopt, std::nullopt}));

TEST(BrowserPrivacyDetector, RedactsWebLocationsInTheAddressFieldOfPrivateWindowsOnly) {
    using D = BrowserPrivacyDetector;
    const auto chrome = ElementPlace::BrowserChrome;
    EXPECT_EQ(D::redacted_browser_chrome_value("example.com/path", "AXTextField", chrome, PrivateBrowsing::On),
              std::nullopt);
    EXPECT_EQ(D::redacted_browser_chrome_value("https://a.b", "AXComboBox", chrome, PrivateBrowsing::On), std::nullopt);
    EXPECT_EQ(D::redacted_browser_chrome_value("www.x.org", "AXSearchField", chrome, PrivateBrowsing::On),
              std::nullopt);
    // Not a web location, not an address field, page content, or not private: unchanged.
    EXPECT_EQ(D::redacted_browser_chrome_value("Search tabs", "AXTextField", chrome, PrivateBrowsing::On),
              "Search tabs");
    EXPECT_EQ(D::redacted_browser_chrome_value("example.com", "AXStaticText", chrome, PrivateBrowsing::On),
              "example.com");
    EXPECT_EQ(D::redacted_browser_chrome_value("example.com", std::nullopt, chrome, PrivateBrowsing::On),
              "example.com");
    EXPECT_EQ(
        D::redacted_browser_chrome_value("example.com", "AXTextField", ElementPlace::WebContent, PrivateBrowsing::On),
        "example.com");
    EXPECT_EQ(D::redacted_browser_chrome_value("example.com", "AXTextField", chrome, PrivateBrowsing::Off),
              "example.com");
    EXPECT_EQ(D::redacted_browser_chrome_value(std::nullopt, "AXTextField", chrome, PrivateBrowsing::On), std::nullopt);
}

struct LocationCase {
    std::string text;
    bool web;
};

void PrintTo(const LocationCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class WebLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(WebLocationTest, Classifies) {
    EXPECT_EQ(BrowserPrivacyDetector::looks_like_web_location(GetParam().text), GetParam().web);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebLocationTest,
    ::testing::Values(LocationCase{"example.com", true}, LocationCase{"example.com/some/path?q=1", true},
                      LocationCase{"  https://example.com/a b  \n", true}, LocationCase{"HTTP://EXAMPLE", true},
                      LocationCase{"www.example", true}, LocationCase{"chrome://settings", true},
                      LocationCase{"about:blank", true}, LocationCase{"localhost:3000", true},
                      LocationCase{"mailto:someone@example.com", true}, LocationCase{"http://[::1]:8080/x", true},
                      LocationCase{"Search Google or type a URL", false}, LocationCase{"localhost", false},
                      LocationCase{"", false}, LocationCase{" \t\n", false}, LocationCase{"file:///etc/hosts", false},
                      LocationCase{"/usr/share/doc", false}, LocationCase{"//server/share", false},
                      LocationCase{"//server.example/share", false}, LocationCase{"notes for example.com", false},
                      LocationCase{"a:b c", false}, LocationCase{"foo:%zz", false}, LocationCase{"x:y", true},
                      LocationCase{"http:", true}, LocationCase{"1password:open", false},
                      LocationCase{"FILE:///tmp/a", false}, LocationCase{"FILE:///tmp/a.txt", true},
                      LocationCase{"ftp://host:port/x", false}, LocationCase{"bücher.de", true}));

}  // namespace
}  // namespace vantorel::browser_privacy
