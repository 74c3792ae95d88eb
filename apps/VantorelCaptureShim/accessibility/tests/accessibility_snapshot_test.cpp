#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vantorel/shim_accessibility/accessibility_snapshot.hpp"

namespace vantorel::shim_accessibility {
namespace {

TEST(AccessibilitySnapshotEncoding, MinimalSnapshotHasOnlyTheAlwaysPresentKeys) {
    AccessibilitySnapshot snapshot;
    snapshot.captured_at_ms = 1700000000123;
    snapshot.process_id = 4242;
    auto encoded = encode_snapshot(snapshot);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, R"({"captured_at_ms":1700000000123,"process_id":4242,"truncated":false,)"
                        R"("digest":{"headings":[],"visible_text":[]},)"
                        R"("root":{"value_redacted":false,"children":[]},"private_browsing":false})");
}

TEST(AccessibilitySnapshotEncoding, FullSnapshotReadsBackWithAnyJsonReader) {
    AccessibilitySnapshot snapshot;
    snapshot.captured_at_ms = -5;
    snapshot.process_id = 7;
    snapshot.bundle_identifier = "org.example.Editor";
    snapshot.application_name = "Editor \u00e9";
    snapshot.window_title = "a/b \"quoted\"\n";
    snapshot.url = "https://example.org/path";
    snapshot.document = "file:///tmp/x";
    snapshot.truncated = true;
    snapshot.digest.url = snapshot.url;
    snapshot.digest.headings = {"H1", "H2"};
    snapshot.digest.focused_role = "AXTextField";
    snapshot.digest.visible_text = {"\x01"};
    snapshot.root.role = "AXApplication";
    AccessibilityNode child;
    child.role = "AXWindow";
    child.value_redacted = true;
    child.frame = AccessibilityFrame{0, 10.5, 1280, 800};
    child.children.emplace_back();
    snapshot.root.children.push_back(child);
    snapshot.root.children.push_back(child);

    auto encoded = encode_snapshot(snapshot);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->find('\n'), std::string::npos);
    EXPECT_NE(encoded->find(R"("url":"https:\/\/example.org\/path")"), std::string::npos);
    EXPECT_NE(encoded->find(R"("frame":{"x":0,"y":10.5,"width":1280,"height":800})"), std::string::npos);

    const auto json = nlohmann::json::parse(*encoded);
    EXPECT_EQ(json["captured_at_ms"], -5);
    EXPECT_EQ(json["window_title"], "a/b \"quoted\"\n");
    EXPECT_EQ(json["application_name"], "Editor \u00e9");
    EXPECT_EQ(json["digest"]["headings"], nlohmann::json({"H1", "H2"}));
    EXPECT_EQ(json["digest"]["visible_text"][0], "\x01");
    EXPECT_FALSE(json["digest"].contains("document"));
    ASSERT_EQ(json["root"]["children"].size(), 2u);
    EXPECT_EQ(json["root"]["children"][1]["children"][0],
              nlohmann::json::parse(R"({"value_redacted":false,"children":[]})"));
    EXPECT_EQ(json["root"]["children"][0]["value_redacted"], true);
}

TEST(AccessibilitySnapshotEncoding, DeepTreesEncodeAndRelease) {
    AccessibilitySnapshot snapshot;
    AccessibilityNode* tail = &snapshot.root;
    for (int i = 0; i < 200000; ++i) {
        tail->children.emplace_back();
        tail = &tail->children.back();
    }
    auto encoded = encode_snapshot(snapshot);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->ends_with("]}]}]}]},\"private_browsing\":false}"));
}

TEST(AccessibilitySnapshotEncoding, InvalidTextOrFrameFailsTheEncoding) {
    AccessibilitySnapshot bad_text;
    bad_text.root.title = std::string("\xff\xfe");
    EXPECT_FALSE(encode_snapshot(bad_text));

    AccessibilitySnapshot bad_frame;
    bad_frame.root.frame = AccessibilityFrame{0, 0, std::numeric_limits<double>::infinity(), 1};
    EXPECT_FALSE(encode_snapshot(bad_frame));
}

}  // namespace
}  // namespace vantorel::shim_accessibility
