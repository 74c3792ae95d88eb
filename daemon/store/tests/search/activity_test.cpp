#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshot_fixture.hpp"
#include "vantorel/store/activity/activity_context.hpp"
#include "vantorel/store/activity/activity_spans.hpp"

namespace vantorel::store {
namespace {

using testing::snapshot_fixture;

TEST(ActivityContext, HeaderAndTreeLocations) {
    struct Case {
        std::string snapshot;
        ActivityContext expected;
    };
    for (const Case& c : {
             Case{R"({"url":"file:///tmp/a.html"})", {}},
             Case{R"({"url":"/tmp/x"})", {}},
             Case{R"({"root":{"url":"//abc.def/x"}})", {.url = "//abc.def/x"}},
             Case{R"({"document":"/Users/a/b.txt"})", {.document = "file:///Users/a/b.txt"}},
             Case{R"({"document":"https://x.example/doc"})", {}},
             Case{R"({"document":" file:///x "})", {.document = "file:///x"}},
             Case{R"({"root":{"children":[{"role":"AXTextField","url":"abc.def/login"},
                      {"role":"AXWebArea","url":"abc.def/page"},{"role":"AXWebArea","url":"abc.def/other"}]}})",
                  {.url = "abc.def/page"}},
             Case{R"({"url":" header.example ","root":{"role":"AXWebArea","url":"abc.def/page"}})",
                  {.url = "header.example"}},
             Case{R"({"root":{"url":"/tmp/notes.md"}})", {.document = "file:///tmp/notes.md"}},
             Case{R"({"root":{"document":"  ","url":"/tmp/notes.md"}})", {}},
             Case{R"({"root":{"children":[{"role":"AXGroup","title":"Group"},{"role":"AXStandardWindow","title":" W "},
                      {"role":"AXWindow","title":"Later"}]}})",
                  {.window_title = "W"}},
             Case{R"({"private_browsing":true,"root":{"role":"AXWebArea","url":"abc.def/page"}})", {}},
             Case{R"({"application_name":"  ","bundle_identifier":" b ","window_title":"T"})",
                  {.bundle_identifier = "b", .window_title = "T"}},
             Case{R"({"root":{"url":7}})", {}},
             Case{R"({"application_name":"A","root":{"children":null}})", {}},
         }) {
        EXPECT_EQ(parse_accessibility_context(c.snapshot), c.expected) << c.snapshot;
    }
    EXPECT_EQ(
        parse_accessibility_context(snapshot_fixture("private_tree.json")),
        (ActivityContext{
            .application_name = "Browser", .bundle_identifier = "org.example.browser", .window_title = "Sign in"}));
}

TEST(ActivityContext, MergeAndDocumentForm) {
    const ActivityContext parsed{.application_name = "Parsed", .bundle_identifier = "p.b", .url = "u"};
    EXPECT_EQ(merge_activity_context(parsed, "  ", std::nullopt), parsed);
    EXPECT_EQ(merge_activity_context(parsed, " Mail ", "m.b"),
              (ActivityContext{.application_name = "Mail", .bundle_identifier = "m.b", .url = "u"}));
    EXPECT_EQ(classify_document(std::nullopt), std::nullopt);
    EXPECT_EQ(classify_document("notes"), "notes");
    EXPECT_EQ(classify_document("http://x"), std::nullopt);
}

ActivityMomentRow moment(std::string id, std::int64_t at, std::optional<std::string> bundle,
                         std::optional<std::string> url = std::nullopt,
                         std::optional<std::string> title = std::nullopt) {
    return {.id = std::move(id),
            .bundle_identifier = std::move(bundle),
            .window_title = std::move(title),
            .url = std::move(url),
            .captured_at_ms = at};
}

TEST(ActivitySpans, FoldsRunsOfTheSameActivity) {
    const std::vector<ActivityMomentRow> rows{moment("A", 0, "X", "U"), moment("B", 1000, "X", "U"),
                                              moment("C", 5000, "X", "V"), moment("D", 6000, "Y", "V")};
    const auto spans = fold_activity_spans(rows, 10);
    ASSERT_EQ(spans.size(), 3U);
    EXPECT_EQ(spans[0], (ActivitySpan{.start_ms = 0,
                                      .end_ms = 5000,
                                      .duration_ms = 5000,
                                      .bundle_identifier = "X",
                                      .url = "U",
                                      .moment_ids = {"A", "B"}}));
    EXPECT_EQ(spans[1].start_ms, 5000);
    EXPECT_EQ(spans[1].end_ms, 6000);
    EXPECT_EQ(spans[1].moment_ids, (std::vector<std::string>{"C"}));
    EXPECT_EQ(spans[2].start_ms, 6000);
    EXPECT_EQ(spans[2].duration_ms, 0);

    const auto first_only = fold_activity_spans(rows, 1);
    ASSERT_EQ(first_only.size(), 1U);
    EXPECT_EQ(first_only[0].end_ms, 5000);
    EXPECT_TRUE(fold_activity_spans(rows, 0).empty());
    EXPECT_TRUE(fold_activity_spans({}, 5).empty());
}

TEST(ActivitySpans, KeysTrimAndTextsFillIn) {
    std::vector<ActivityMomentRow> rows{moment("a", 0, "com.example.app", std::nullopt, "Title"),
                                        moment("b", 10, "  com.example.app  ", std::nullopt, " Title "),
                                        moment("c", 20, "com.example.app")};
    rows[1].application_name = "App";
    const auto spans = fold_activity_spans(rows, 10);
    ASSERT_EQ(spans.size(), 2U);  // no place part splits from a window title
    EXPECT_EQ(spans[0].moment_ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(spans[0].bundle_identifier, "com.example.app");
    EXPECT_EQ(spans[0].window_title, "Title");
    EXPECT_EQ(spans[0].application_name, "App");
}

TEST(ActivitySpans, KeepsTheFirstMomentsAndTheLatest) {
    std::vector<ActivityMomentRow> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back(moment("m" + std::to_string(i), i, "X"));
    const auto spans = fold_activity_spans(rows, 10);
    ASSERT_EQ(spans.size(), 1U);
    ASSERT_EQ(spans[0].moment_ids.size(), 32U);
    EXPECT_EQ(spans[0].moment_ids[30], "m31");
    EXPECT_EQ(spans[0].moment_ids[31], "m40");
}

TEST(IdleOverlap, NeverCountsMoreThanTheRange) {
    const std::vector<IdleSpanRow> overlapping{{0, 100}, {50, 150}};
    EXPECT_EQ(idle_overlap_ms(overlapping, 0, 100), 100);
    EXPECT_EQ(idle_overlap_ms(overlapping, 100, 200), 50);
    EXPECT_EQ(idle_overlap_ms(std::vector<IdleSpanRow>{{90, std::nullopt}}, 0, 100), 10);
    EXPECT_EQ(idle_overlap_ms(std::vector<IdleSpanRow>{{-50, 20}, {30, 40}}, 0, 100), 30);
    EXPECT_EQ(idle_overlap_ms({}, 0, 100), 0);
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(idle_overlap_ms(std::vector<IdleSpanRow>{{-huge, std::nullopt}}, -huge, huge), huge);
}

}  // namespace
}  // namespace vantorel::store
