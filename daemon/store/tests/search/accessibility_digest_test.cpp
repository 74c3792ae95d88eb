#include "vantorel/store/activity/accessibility_digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshot_fixture.hpp"

namespace vantorel::store {
namespace {

using testing::snapshot_fixture;
using Texts = std::vector<std::string>;

TEST(AccessibilityDigest, DigestObjectIsTakenAsWrittenBesideTheHeader) {
    const AccessibilityDigest digest = parse_accessibility_digest(snapshot_fixture("digest_object.json"));
    EXPECT_EQ(digest.application_name, "Mail");                    // the header's, trimmed
    EXPECT_EQ(digest.window_title, "  Inbox  ");                   // a blank header title replaces nothing
    EXPECT_EQ(digest.bundle_identifier, " com.example.mail ");     // digest values are not trimmed
    EXPECT_EQ(digest.url, "https://mail.example.com/inbox");       // a null header url is missing
    EXPECT_EQ(digest.focused_value, std::string(279, 'v') + "…");  // 300 characters cut to 280
    EXPECT_EQ(digest.headings, (Texts{"Inbox", "Inbox", "Today"}));
    EXPECT_EQ(digest.visible_text, (Texts{" kept as is "}));  // the tree is not walked
    EXPECT_EQ(digest.identity_key(), " com.example.mail |https://mail.example.com/inbox|  Inbox  ");
    // Computed independently over the same byte stream (CPython's SipHash-1-3, zero key).
    EXPECT_EQ(digest_fingerprint(digest), "80d5b65778864b3a");
}

TEST(AccessibilityDigest, PrivateTreeWalkDropsWebLocations) {
    const AccessibilityDigest digest = parse_accessibility_digest(snapshot_fixture("private_tree.json"));
    EXPECT_EQ(digest.url, std::nullopt);
    EXPECT_EQ(digest.focused_role, "AXTextField");
    EXPECT_EQ(digest.focused_value, std::nullopt);  // "abc.def/login" in an address-like field
    EXPECT_EQ(digest.headings, (Texts{"Welcome back", "Account"}));
    EXPECT_EQ(digest.visible_text, (Texts{"Hello world.", "Forgot password?", "Line one\r\nx\n  Line two",
                                          "Title when the value is blank"}));
    EXPECT_EQ(digest.compact_text(),
              "app: Browser\nwindow: Sign in\nfocused: AXTextField - -\nheadings: Welcome back · Account\n"
              "visible: Hello world. · Forgot password? · Line one\r\nx\n  Line two · Title when the value is blank");
    EXPECT_EQ(accessibility_text_lines(snapshot_fixture("private_tree.json")),
              (Texts{"Account", "abc.def", "Hello world.", "Forgot password?", "Hello world.", "Line one", "Line two",
                     "Title when the value is blank"}));
}

TEST(AccessibilityDigest, TreeWalkLimits) {
    std::string children;
    for (int i = 0; i < 20; ++i) children += R"({"role":"AXStaticText","value":"text )" + std::to_string(i) + R"("},)";
    for (int i = 0; i < 10; ++i) children += R"({"role":"AXHeading","title":"h)" + std::to_string(i) + R"("},)";
    children += R"({"role":"AXStaticText","value":")" + std::string(100, 'y') + R"("},)";
    children += R"({"role":"AXButton","focused":true,"value":"  "})";
    const AccessibilityDigest digest = parse_accessibility_digest(R"({"root":{"children":[)" + children + "]}}");
    ASSERT_EQ(digest.visible_text.size(), 16U);
    EXPECT_EQ(digest.visible_text.back(), "text 15");
    EXPECT_EQ(digest.headings, (Texts{"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7"}));
    // Without a focused element yet, the walk goes on past 16 texts and finds the button.
    EXPECT_EQ(digest.focused_role, "AXButton");
    EXPECT_EQ(digest.focused_value, std::nullopt);

    const AccessibilityDigest long_text =
        parse_accessibility_digest(R"({"root":{"role":"AXStaticText","value":")" + std::string(100, 'y') + R"("}})");
    EXPECT_EQ(long_text.visible_text, (Texts{std::string(79, 'y') + "…"}));
}

TEST(AccessibilityDigest, UnreadableSnapshotsGiveEmptyResults) {
    // A node `depth` levels below the root, with a static text at the bottom.
    const auto nested = [](int depth) {
        std::string bytes = R"({"root":)";
        for (int i = 0; i < depth; ++i) bytes += R"({"children":[)";
        bytes += R"({"role":"AXStaticText","value":"deep"})";
        for (int i = 0; i < depth; ++i) bytes += "]}";
        return bytes + "}";
    };
    for (const std::string& bytes : {
             std::string(R"({"root":{"role":"AXStaticText","title":5}})"),
             std::string(R"({"root":{"role":"AXStaticText","value":"cut of)"),
             std::string(R"({"private_browsing":null})"),
             std::string(R"({"root":{"children":null}})"),
             std::string(R"({"digest":{"headings":null}})"),
             std::string(R"({"url":"a","url":"b"})"),
             std::string(R"({} x)"),
             std::string("[]"),
             nested(63),
         }) {
        const AccessibilityDigest digest = parse_accessibility_digest(bytes);
        EXPECT_EQ(digest, AccessibilityDigest{}) << bytes;
        EXPECT_TRUE(accessibility_text_lines(bytes).empty()) << bytes;
    }
    EXPECT_EQ(accessibility_text_lines(nested(62)), (Texts{"deep"}));
    EXPECT_EQ(AccessibilityDigest{}.compact_text(), "");
    EXPECT_EQ(AccessibilityDigest{}.identity_key(), "||");
    EXPECT_EQ(AccessibilityDigest{}.fallback_summary(), "Used an app.");
    EXPECT_EQ(digest_fingerprint(AccessibilityDigest{}), "a33f8977a81d663d");
}

TEST(AccessibilityDigest, DerivedTexts) {
    const AccessibilityDigest mail{.application_name = "Mail", .headings = {"Inbox", "Today"}};
    EXPECT_EQ(mail.compact_text(), "app: Mail\nheadings: Inbox · Today");
    EXPECT_EQ(mail.fallback_summary(), "Used Mail.");
    const AccessibilityDigest notes{
        .application_name = "Notes", .bundle_identifier = "com.example.app", .document = "/tmp/a.txt"};
    EXPECT_EQ(notes.identity_key(), "com.example.app|/tmp/a.txt|");
    EXPECT_EQ(notes.fallback_summary(), "Used Notes on /tmp/a.txt.");
    EXPECT_EQ(AccessibilityDigest{.window_title = "Doc"}.fallback_summary(), "Used an app on Doc.");

    AccessibilityDigest other_app = mail;
    other_app.application_name = "Other";
    EXPECT_EQ(digest_fingerprint(other_app), digest_fingerprint(mail));
    AccessibilityDigest reordered = mail;
    std::swap(reordered.headings[0], reordered.headings[1]);
    EXPECT_NE(digest_fingerprint(reordered), digest_fingerprint(mail));
    AccessibilityDigest moved = mail;
    moved.headings = {"InboxToday"};
    EXPECT_NE(digest_fingerprint(moved), digest_fingerprint(mail));
}

TEST(AccessibilityDigest, WebLocationTest) {
    struct Case {
        std::string text;
        bool expected;
    };
    for (const Case& c : {
             Case{"file:///tmp/a.txt", false},
             Case{"/Users/me/a.txt", false},
             Case{"//abc.def/x", true},
             Case{"HTTP://x", true},
             Case{"Https://x", true},
             Case{"WWW.x", true},
             Case{"a.b c", false},
             Case{"readme", false},
             Case{"readme.md", true},
             Case{"localhost:8080", false},
             Case{"  abc.def/path ", true},
             Case{"   ", false},
         }) {
        EXPECT_EQ(looks_like_web_location(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace vantorel::store
