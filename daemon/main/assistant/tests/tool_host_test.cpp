// The agent's tools over a vault the test fills, in UTC: the argument rules and every error text
// the model can be shown, the nothing-found and range texts, the clock reply, the evidence search
// (full-text only here: no embedding adapter is registered) and the cut to one round's share.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "assistant_fixture.hpp"
#include "vantorel/daemon/assistant/tool_host.hpp"
#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/summaries/summary_prompt.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;

constexpr std::int64_t kNowMs = 100'000;
constexpr harness::Budget kTurnBudget{.window_tokens = 16384, .reply_reserve = 2048, .margin = 1024, .max_rounds = 6};
const std::string kClock = "now_ms=100000 (1970-01-01 00:01:40).";

class ToolHostTest : public testing::AssistantFixture {
protected:
    std::expected<harness::Truncated, std::string> invoke(std::string name, JsonValue args,
                                                          harness::Budget budget = kTurnBudget) {
        ToolHost host(*state, kNowMs, budget);
        harness::ToolSurface& tools = host;
        auto output = run(tools.invoke(name, args));
        if (!output) return std::unexpected(output.error().text());
        return std::move(*output);
    }
    // The text of a tool that must succeed.
    std::string text_of(std::string name, JsonValue args) {
        auto result = invoke(name, std::move(args));
        EXPECT_TRUE(result) << name << ": " << result.error();
        return result ? result->text : std::string();
    }

    std::string add_moment(std::int64_t at_ms, std::optional<std::string> ocr_text = std::nullopt) {
        auto moment = vault->moments().insert(session_id(), at_ms, "image/jpeg", std::vector<std::uint8_t>(16, 0x5A));
        if (!moment) throw std::runtime_error(moment.error().text());
        if (ocr_text) {
            auto evidence = vault->search_index().insert_text_evidence({.session_id = session_id(),
                                                                        .moment_id = moment->id,
                                                                        .source = "ocr",
                                                                        .text = *ocr_text,
                                                                        .started_at_ms = at_ms,
                                                                        .model_version = "ocr-1"});
            if (!evidence) throw std::runtime_error(evidence.error().text());
        }
        return moment->id;
    }
    const std::string& session_id() {
        if (session_id_.empty()) session_id_ = vault->moments().create_session(1'000).value().id;
        return session_id_;
    }
    // Three moments at 10, 20 and 30 s, a transcript at 15 s and one memory over them.
    void fill() {
        ids = {add_moment(10'000, "Invoice for the Tokyo office"), add_moment(20'000),
               add_moment(30'000, "Invoice reminder")};
        auto segment = vault->audio_queue().insert_segment(session_id(), store::AudioTrack::Microphone, 15'000, 18'000,
                                                           "audio/mp4", std::vector<std::uint8_t>(8, 1));
        ASSERT_TRUE(segment);
        auto claimed = vault->audio_queue().claim(15'000);
        ASSERT_TRUE(claimed && *claimed);
        ASSERT_TRUE(vault->audio_queue().complete((*claimed)->segment, "hello there", "asr-1", 19'000));
        ASSERT_TRUE(vault->memories().insert({.id = "memory-1",
                                              .start_ms = 10'000,
                                              .end_ms = 30'000,
                                              .moment_id = ids[0],
                                              .application_name = "Mail",
                                              .summary = "Used Mail.",
                                              .fingerprint = "00112233aabbccdd"}));
    }

    test_support::ScopedEnvironment utc_{{"TZ", "UTC"}};
    std::string session_id_;
    std::vector<std::string> ids;
};

TEST_F(ToolHostTest, ArgumentsOfTheWrongKindCountAsAbsent) {
    fill();
    const std::string outside =
        "the requested window 1970-01-01 00:00:00 \u2026 1970-01-01 00:00:05 (from_ms=0, to_ms=5000) is outside the "
        "recorded history. The vault covers 1970-01-01 00:00:10 \u2026 1970-01-01 00:00:30 (from_ms=10000, "
        "to_ms=30000) (from_ms=10000, to_ms=30000). " +
        kClock + " Call get_now and copy a range out of its reply instead of computing one.";
    const std::string outside_at_5s =
        "the requested window 1970-01-01 00:00:05 \u2026 1970-01-01 00:00:05 (from_ms=5000, to_ms=5000) is outside "
        "the recorded history. The vault covers 1970-01-01 00:00:10 \u2026 1970-01-01 00:00:30 (from_ms=10000, "
        "to_ms=30000) (from_ms=10000, to_ms=30000). " +
        kClock + " Call get_now and copy a range out of its reply instead of computing one.";
    const std::string from_required = "from_ms is required (Unix milliseconds; call get_now for one)";
    struct Case {
        std::string tool;
        JsonValue args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Get_now", JsonValue::object(), "unknown tool `Get_now`"},
        {"list_moments", {{"from_ms", "1000"}, {"to_ms", 2000}}, from_required},
        {"list_moments", {{"from_ms", 1000.0}, {"to_ms", 2000}}, from_required},
        {"list_moments", {{"from_ms", 18446744073709551615ULL}, {"to_ms", 2000}}, from_required},
        {"list_activity", JsonValue::array(), from_required},
        {"list_memories",
         {{"from_ms", 1000}, {"to_ms", nullptr}},
         "to_ms is required (Unix milliseconds; call get_now for one)"},
        {"get_transcript", {{"from_ms", 5000}, {"to_ms", 0}}, outside},
        {"get_moment", {{"moment_id", "   "}}, "moment_id is required"},
        {"get_moment", {{"moment_id", " nope "}}, "moment `nope` not found"},
        {"get_ocr", {{"moment_id", ids[1]}}, fmt::format("no OCR for moment `{}`", ids[1])},
        {"get_ax_digest", {{"moment_id", ids[1]}}, fmt::format("no accessibility snapshot for moment `{}`", ids[1])},
        {"get_slot_card", {{"at_ms", "20000"}}, "get_slot_card requires at_ms"},
        {"get_slot_card", {{"at_ms", 5'000}}, outside_at_5s},
        {"search_evidence", JsonValue::object(), "search_evidence requires query"},
        {"search_evidence", {{"query", 5}}, "search_evidence requires query"},
        {"search_evidence", {{"query", " \t"}}, "search_evidence query must not be empty"},
        {"search_evidence", {{"query", "invoice"}, {"from_ms", 0}, {"to_ms", 5000}}, outside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(c.tool, c.args), std::unexpected(c.error)) << c.tool << " " << c.args;
    }
}

TEST_F(ToolHostTest, AnEmptyVaultNamesTheClockAndStillAnswersTheTime) {
    const std::string empty = "the vault holds no captures at all yet. " + kClock;
    for (const char* tool : {"list_moments", "get_transcript", "list_activity", "list_memories"}) {
        EXPECT_EQ(invoke(tool, {{"from_ms", 0}, {"to_ms", 1}}), std::unexpected(empty)) << tool;
    }
    EXPECT_EQ(invoke("get_day_summary", JsonValue::object()), std::unexpected(empty));
    EXPECT_EQ(invoke("get_slot_card", {{"at_ms", 1}}), std::unexpected(empty));
    const JsonValue now = JsonValue::parse(text_of("get_now", JsonValue::object()));
    EXPECT_EQ(now["vault_covers"], nullptr);
}

TEST_F(ToolHostTest, ListMomentsOrdersTheRangeAndBoundsItsLimit) {
    fill();
    EXPECT_EQ(text_of("list_moments", {{"from_ms", 30'000}, {"to_ms", 0}, {"limit", 0}}),
              fmt::format("[\n  {{\n    \"captured_at_ms\": 10000,\n    \"moment_id\": \"{}\"\n  }}\n]", ids[0]));
    for (const JsonValue& limit : {JsonValue(-5), JsonValue(2.5), JsonValue("2")}) {
        const JsonValue all =
            JsonValue::parse(text_of("list_moments", {{"from_ms", 0}, {"to_ms", 40'000}, {"limit", limit}}));
        EXPECT_EQ(all.size(), 3U) << "the default limit for " << limit;
    }
    const JsonValue edge = JsonValue::parse(text_of("list_moments", {{"from_ms", -5'000}, {"to_ms", 10'000}}));
    EXPECT_EQ(edge.size(), 1U) << "one millisecond of overlap passes";

    EXPECT_EQ(text_of("list_moments", {{"from_ms", 21'000}, {"to_ms", 29'000}}),
              "[] // no moments between 1970-01-01 00:00:21 \u2026 1970-01-01 00:00:29 (from_ms=21000, to_ms=29000). "
              "The vault covers 1970-01-01 00:00:10 \u2026 1970-01-01 00:00:30 (from_ms=10000, to_ms=30000). " +
                  kClock);
}

TEST_F(ToolHostTest, RangeToolsAnswerWithTheirRecords) {
    fill();
    EXPECT_EQ(text_of("get_transcript", {{"from_ms", 0}, {"to_ms", 40'000}}),
              "[\n  {\n    \"at_ms\": 15000,\n    \"text\": \"hello there\",\n    \"track\": \"microphone\"\n  }\n]");
    const std::string memories = text_of("list_memories", {{"from_ms", 0}, {"to_ms", 40'000}});
    EXPECT_TRUE(memories.starts_with("[\n  {\n    \"id\": \"memory-1\",\n    \"start_ms\": 10000,")) << memories;
    EXPECT_NE(memories.find("\"summary\": \"Used Mail.\""), std::string::npos);
    const JsonValue spans = JsonValue::parse(text_of("list_activity", {{"from_ms", 0}, {"to_ms", 40'000}}));
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans[0]["moment_ids"][0], ids[0]);
    EXPECT_TRUE(text_of("get_transcript", {{"from_ms", 20'000}, {"to_ms", 40'000}}).starts_with("[] // no speech "));
}

TEST_F(ToolHostTest, MomentReadersTakeATrimmedId) {
    fill();
    const JsonValue moment = JsonValue::parse(text_of("get_moment", {{"moment_id", " " + ids[0] + "\n"}}));
    EXPECT_EQ(moment["id"], ids[0]);
    EXPECT_EQ(moment["captured_at_ms"], 10'000);
    const JsonValue ocr = JsonValue::parse(text_of("get_ocr", {{"moment_id", ids[0]}}));
    EXPECT_EQ(ocr["text"], "Invoice for the Tokyo office");

    const std::string snapshot = R"({"application_name":"Mail","window_title":"Inbox - Mail"})";
    ASSERT_TRUE(vault->accessibility_snapshots().attach(session_id(), 20'000, "application/json",
                                                        std::vector<std::uint8_t>(snapshot.begin(), snapshot.end()),
                                                        std::nullopt, std::nullopt));
    const JsonValue tree = JsonValue::parse(text_of("get_ax_tree", {{"moment_id", ids[1]}}));
    EXPECT_EQ(tree["tree_json"], snapshot);
    EXPECT_EQ(tree["digest"]["window_title"], "Inbox - Mail");
    const JsonValue digest = JsonValue::parse(text_of("get_ax_digest", {{"moment_id", ids[1]}}));
    EXPECT_FALSE(digest.contains("tree_json"));
    EXPECT_EQ(digest["digest"]["sufficient"], true);
}

TEST_F(ToolHostTest, GetNowGivesTheTurnsClockAndReadyMadeRanges) {
    fill();
    const std::string text = text_of("get_now", JsonValue::object());
    EXPECT_TRUE(text.starts_with("{\n  \"note\": \"Copy from_ms and to_ms out of this reply verbatim.")) << text;
    const JsonValue now = JsonValue::parse(text);
    EXPECT_EQ(now["now_ms"], kNowMs);
    EXPECT_EQ(now["now_local"], "1970-01-01 00:01:40");
    EXPECT_EQ(now["timezone"], "+00:00");
    EXPECT_EQ(now["ranges"]["last_hour"]["from_ms"], kNowMs - 3'600'000);
    EXPECT_EQ(now["ranges"]["last_7_days"]["to_ms"], kNowMs);
    EXPECT_EQ(now["ranges"]["today"]["from_ms"], 0);
    EXPECT_EQ(now["ranges"]["today"]["to_ms"], 86'399'999);
    EXPECT_EQ(now["ranges"]["yesterday"]["from_ms"], -86'400'000);
    EXPECT_EQ(now["ranges"]["yesterday"]["to_ms"], -1);
    EXPECT_EQ(now["vault_covers"], JsonValue::parse(protocol::to_indented_json(window(10'000, 30'000))));

    test_support::ScopedEnvironment india{{"TZ", "Asia/Kolkata"}};
    EXPECT_EQ(JsonValue::parse(text_of("get_now", JsonValue::object()))["timezone"], "+05:30");
    test_support::ScopedEnvironment newfoundland{{"TZ", "America/St_Johns"}};
    EXPECT_EQ(JsonValue::parse(text_of("get_now", JsonValue::object()))["timezone"], "-03:30");
}

TEST_F(ToolHostTest, GetNowsTodayAndYesterdayAreTheLocalDaysAcrossAClockChange) {
    test_support::ScopedEnvironment berlin{{"TZ", "Europe/Berlin"}};
    const struct {
        std::int64_t now_ms;
        std::int64_t today_from_ms;
        std::int64_t yesterday_from_ms;  // yesterday ends where today starts
    } cases[] = {
        // Noon on the day after the 23-hour day, then on the 23-hour day itself.
        {1'774'864'800'000, 1'774'821'600'000, 1'774'738'800'000},
        {1'774'821'600'000 - 3'600'000, 1'774'738'800'000, 1'774'652'400'000},
        // Noon on the day after the 25-hour day.
        {1'793'012'400'000, 1'792'969'200'000, 1'792'879'200'000},
    };
    for (const auto& c : cases) {
        ToolHost host(*state, c.now_ms, kTurnBudget);
        harness::ToolSurface& tools = host;
        auto output = run(tools.invoke("get_now", JsonValue::object()));
        ASSERT_TRUE(output) << output.error().text();
        const JsonValue ranges = JsonValue::parse(output->text)["ranges"];
        EXPECT_EQ(ranges["today"]["from_ms"], c.today_from_ms) << c.now_ms;
        EXPECT_EQ(ranges["yesterday"]["from_ms"], c.yesterday_from_ms) << c.now_ms;
        EXPECT_EQ(ranges["yesterday"]["to_ms"], c.today_from_ms - 1) << c.now_ms;
    }
}

TEST_F(ToolHostTest, SearchEvidenceFiltersByARangeOnlyWhenBothEndsAreGiven) {
    fill();
    const JsonValue all = JsonValue::parse(text_of("search_evidence", {{"query", "  invoice "}}));
    EXPECT_EQ(all.size(), 2U);
    const JsonValue one_end = JsonValue::parse(text_of("search_evidence", {{"query", "invoice"}, {"from_ms", 25'000}}));
    EXPECT_EQ(one_end.size(), 2U) << "a single end is ignored";
    const JsonValue ranged =
        JsonValue::parse(text_of("search_evidence", {{"query", "invoice"}, {"from_ms", 40'000}, {"to_ms", 25'000}}));
    ASSERT_EQ(ranged.size(), 1U);
    EXPECT_EQ(ranged[0]["moment_id"], ids[2]);
    EXPECT_EQ(JsonValue::parse(text_of("search_evidence", {{"query", "invoice"}, {"limit", 0}})).size(), 1U);
    EXPECT_TRUE(text_of("search_evidence", {{"query", "invoice"}, {"from_ms", 15'000}, {"to_ms", 25'000}})
                    .starts_with("[] // no matches between "));
    EXPECT_EQ(text_of("search_evidence", {{"query", "nothing-like-this"}}), "[]");
}

TEST_F(ToolHostTest, SearchEvidenceFindsARangesMatchesWhateverRanksBetterOutsideIt) {
    // Short texts outrank the long one of the same word; they all lie after the range.
    const std::string inside = add_moment(10'000, "Invoice sent to the client on Friday afternoon after the call");
    for (std::int64_t at = 40'000; at < 60'000; at += 1'000) add_moment(at, "Invoice");
    const auto hits = [&](JsonValue args) {
        args["query"] = "invoice";
        const std::string text = text_of("search_evidence", args);
        EXPECT_TRUE(text.starts_with("[\n")) << text;
        const JsonValue parsed = JsonValue::parse(text, nullptr, false);
        return parsed.is_array() ? parsed : JsonValue::array();
    };
    const JsonValue ranged = hits({{"from_ms", 0}, {"to_ms", 30'000}});
    ASSERT_EQ(ranged.size(), 1U) << ranged;
    EXPECT_EQ(ranged[0]["moment_id"], inside);
    // The range's best first, cut to the limit.
    const JsonValue later = hits({{"from_ms", 0}, {"to_ms", 45'500}, {"limit", 3}});
    ASSERT_EQ(later.size(), 3U) << later;
    EXPECT_EQ(later[0]["captured_at_ms"], 45'000);
    EXPECT_EQ(later[2]["captured_at_ms"], 43'000);
}

TEST_F(ToolHostTest, DaySummaryListsEverySlotAndPointsAtTheUnsummarisedOnes) {
    fill();
    const std::string later = add_moment(700'000);
    const std::string snapshot = R"({"application_name":"Mail","window_title":"Inbox"})";
    ASSERT_TRUE(vault->accessibility_snapshots().attach(session_id(), 700'000, "application/json",
                                                        std::vector<std::uint8_t>(snapshot.begin(), snapshot.end()),
                                                        std::nullopt, std::nullopt));
    auto card = vault->summaries().slot_card(10'000, 10'000);
    ASSERT_TRUE(card) << card.error().text();
    ASSERT_TRUE(vault->summaries().put_t2_summary_v2(
        *card,
        store::T2CardV2{.title = "Planning", .threads = {{.prose = "Wrote the plan"}, {.prose = "Sent the invoice"}}},
        "test", 50'000, std::nullopt));

    EXPECT_EQ(text_of("get_day_summary", JsonValue::object()),
              "Day 1970-01-01 \u2014 2 half-hours with activity.\n"
              "00:00 at_ms=0 \u2014 Planning\n"
              "    \u00b7 Wrote the plan\n"
              "    \u00b7 Sent the invoice\n"
              "00:10 at_ms=600000 \u2014 [not summarised: skipped_idle] apps: Mail\n"
              "\n1 of 2 half-hours have no summary yet. For those, call get_slot_card with the at_ms above to read "
              "the evidence directly.");
    EXPECT_TRUE(
        invoke("get_day_summary", {{"day_ms", 5 * 86'400'000LL}}).error().contains("outside the recorded history"));
}

TEST_F(ToolHostTest, SlotCardIsTheSummarisersInputDocument) {
    fill();
    const std::string document = text_of("get_slot_card", {{"at_ms", 20'000}});
    auto card = vault->summaries().slot_card(20'000, 10'000);
    ASSERT_TRUE(card);
    EXPECT_EQ(document, render_t2_prompt(*card, {}, "the user's language", store::BackgroundStats::empty()));
    EXPECT_TRUE(document.contains("the user's language")) << document;
}

TEST_F(ToolHostTest, ResultsAreCutToOneRoundsShare) {
    fill();
    EXPECT_EQ(ToolHost(*state, kNowMs, kTurnBudget).result_share(), 1901U);
    const harness::Budget small{.window_tokens = 420, .reply_reserve = 10, .margin = 10, .max_rounds = 1};
    EXPECT_EQ(ToolHost(*state, kNowMs, small).result_share(), 200U);
    const auto cut = invoke("get_now", JsonValue::object(), small);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_GT(cut->dropped_lines, 0U);
    EXPECT_TRUE(cut->text.starts_with("{\n  \"note\"")) << cut->text;
    EXPECT_TRUE(cut->text.contains("were cut to fit")) << cut->text;
    const auto whole = invoke("get_now", JsonValue::object());
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->truncated);
}

}  // namespace
}  // namespace vantorel::daemon
