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
    if (*c.family == Family::Chromium || *c.family == Family::Arc) {
        EXPECT_EQ(kind->bundle_identifier(), c.identifier);
    } else {
        EXPECT_EQ(kind->bundle_identifier(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MacosBundleIdentifiers, BrowserKindTest,
    ::testing::Values(
        KindCase{"com.google.Chrome", Family::Chromium}, KindCase{"com.google.chrome.canary", Family::Chromium},
        KindCase{"com.google.chromex", std::nullopt}, KindCase{"com.brave.Browser", Family::Chromium},
        KindCase{"com.microsoft.edgemac.Dev", Family::Chromium}, KindCase{"com.operasoftware.Opera", Family::Chromium},
        KindCase{"com.vivaldi.Vivaldi", Family::Chromium}, KindCase{"org.chromium.Chromium", Family::Chromium},
        KindCase{"company.thebrowser.Browser", Family::Arc}, KindCase{"org.mozilla.firefox", Family::Firefox},
        KindCase{"org.mozilla.firefoxdeveloperedition", Family::Firefox},
        KindCase{"org.mozilla.nightly", Family::Firefox}, KindCase{"com.apple.Safari", Family::Safari},
        KindCase{"com.apple.safarix", std::nullopt}, KindCase{"company.thebrowser.dia", Family::Other},
        KindCase{"com.duckduckgo.macos.browser", Family::Other}, KindCase{"com.apple.TextEdit", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    LinuxIdentifiers, BrowserKindTest,
    ::testing::Values(KindCase{"google-chrome", Family::Chromium}, KindCase{"Google-chrome", Family::Chromium},
                      KindCase{"chromium", Family::Chromium}, KindCase{"Chromium", Family::Chromium},
                      KindCase{"microsoft-edge", Family::Chromium}, KindCase{"com.microsoft.Edge", Family::Chromium},
                      KindCase{"brave-browser", Family::Chromium}, KindCase{"vivaldi-stable", Family::Chromium},
                      KindCase{"opera", Family::Chromium}, KindCase{"firefox", Family::Firefox},
                      KindCase{"firefox-esr", Family::Firefox}, KindCase{"firefox-nightly", Family::Firefox},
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
