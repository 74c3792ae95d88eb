#include "vantorel/browser_privacy/browser_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace vantorel::browser_privacy {
namespace {

using Family = BrowserKind::Family;

struct KindCase {
    std::optional<std::string> identifier;
    std::optional<Family> family;
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << (c.identifier ? '"' + *c.identifier + '"' : "none");
}

class BrowserKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(BrowserKindTest, RecognisesTheFamily) {
    const KindCase& c = GetParam();
    const auto kind = BrowserKind::for_bundle_identifier(c.identifier);
    ASSERT_EQ(kind.has_value(), c.family.has_value());
    if (!kind) return;
    EXPECT_EQ(kind->family(), *c.family);
    // The scripted families carry the identifier exactly as given; the others carry none.
    if (*c.family == Family::chromium || *c.family == Family::arc) {
        EXPECT_EQ(kind->bundle_identifier(), c.identifier);
    } else {
        EXPECT_EQ(kind->bundle_identifier(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MacosBundleIdentifiers, BrowserKindTest,
    ::testing::Values(
        KindCase{"com.google.Chrome", Family::chromium}, KindCase{"com.google.chrome.canary", Family::chromium},
        KindCase{"com.google.chromex", std::nullopt}, KindCase{"com.brave.Browser", Family::chromium},
        KindCase{"com.microsoft.edgemac.Dev", Family::chromium}, KindCase{"com.operasoftware.Opera", Family::chromium},
        KindCase{"com.vivaldi.Vivaldi", Family::chromium}, KindCase{"org.chromium.Chromium", Family::chromium},
        KindCase{"company.thebrowser.Browser", Family::arc}, KindCase{"org.mozilla.firefox", Family::firefox},
        KindCase{"org.mozilla.firefoxdeveloperedition", Family::firefox},
        KindCase{"org.mozilla.nightly", Family::firefox}, KindCase{"com.apple.Safari", Family::safari},
        KindCase{"com.apple.safarix", std::nullopt}, KindCase{"company.thebrowser.dia", Family::other},
        KindCase{"com.duckduckgo.macos.browser", Family::other}, KindCase{"com.apple.TextEdit", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    LinuxIdentifiers, BrowserKindTest,
    ::testing::Values(KindCase{"google-chrome", Family::chromium}, KindCase{"Google-chrome", Family::chromium},
                      KindCase{"chromium", Family::chromium}, KindCase{"Chromium", Family::chromium},
                      KindCase{"microsoft-edge", Family::chromium}, KindCase{"com.microsoft.Edge", Family::chromium},
                      KindCase{"brave-browser", Family::chromium}, KindCase{"vivaldi-stable", Family::chromium},
                      KindCase{"opera", Family::chromium}, KindCase{"firefox", Family::firefox},
                      KindCase{"firefox-esr", Family::firefox}, KindCase{"firefox-nightly", Family::firefox},
                      KindCase{"google-chromex", std::nullopt}, KindCase{"firefox-esr-helper", std::nullopt},
                      KindCase{"org.gnome.TextEditor", std::nullopt}, KindCase{"xterm", std::nullopt}));

// Only ASCII letters, digits, "-" and "." are safe in a script literal; anything else is no
// browser, whatever prefix it starts with.
INSTANTIATE_TEST_SUITE_P(UnsafeOrMissingIdentifiers, BrowserKindTest,
                         ::testing::Values(KindCase{std::nullopt, std::nullopt}, KindCase{"", std::nullopt},
                                           KindCase{"com.google.chrome.my_build", std::nullopt},
                                           KindCase{"com.google.chrome beta", std::nullopt},
                                           KindCase{"com.google.chrome\"", std::nullopt},
                                           KindCase{"com.google.chrome.ünïcode", std::nullopt},
                                           KindCase{"firefox\n", std::nullopt}));

TEST(BrowserKind, KindsWithTheSameFamilyDifferByTheirIdentifier) {
    EXPECT_EQ(BrowserKind::for_bundle_identifier("com.google.Chrome"),
              BrowserKind::for_bundle_identifier("com.google.Chrome"));
    EXPECT_NE(BrowserKind::for_bundle_identifier("com.google.Chrome"),
              BrowserKind::for_bundle_identifier("com.google.chrome"));
    EXPECT_EQ(BrowserKind::for_bundle_identifier("firefox"), BrowserKind::for_bundle_identifier("org.mozilla.firefox"));
}

}  // namespace
}  // namespace vantorel::browser_privacy
