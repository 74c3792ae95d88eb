// The slot tools over a real vault: paging run text, the slot's speech, a frame's screen text
// and earlier card titles, with every error text the model may see.
#include <ctime>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/slot_tools.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

#include "test_slot.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::int64_t kSlotEnd = kSlotStart + 600'000;

class SlotToolsTest : public test_support::VaultTest {
protected:
    void SetUp() override {
        tzset();
        open_vault();
        session_ = vault_->moments().create_session(kSlotStart)->id;
        frame_ = vault_->moments().insert(session_, kSlotStart + 1'000, "image/jpeg", bytes(16))->id;
        card_.slot_start_ms = kSlotStart;
        card_.slot_end_ms = kSlotEnd;
        card_.timeline = {
            store::GapEntry{.start_ms = kSlotStart, .end_ms = kSlotStart + 60'000},
            store::RunRow{.moment_id = "run-long", .lines = {std::string(3'500, 'a'), std::string(3'499, 'b')}},
            store::RunRow{.moment_id = "run-exact", .lines = {std::string(3'000, 'c')}},
            store::RunRow{.moment_id = "run-empty"}};
        card_.evidence.moment_ids = {frame_};
    }
    void TearDown() override { tzset(); }

    SlotToolResult call(std::string_view name, const nlohmann::json& args) {
        store::ReadOnlyVault reader(*vault_);
        return SlotT2Tools(card_).call(reader, name, args);
    }

    void add_transcript(std::int64_t at_ms, store::AudioTrack track, const std::string& text) {
        auto segment =
            vault_->audio_queue().insert_segment(session_, track, at_ms, at_ms + 1'000, "audio/mp4", bytes(8));
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE(vault_->audio_queue().complete(*segment, text, "asr", at_ms));
    }

    test_support::ScopedEnvironment utc_{{"TZ", "UTC"}};
    std::string session_;
    std::string frame_;
    store::SlotCard card_;
};

TEST_F(SlotToolsTest, ToolNamesMatchExactly) {
    for (const std::string_view name : {"Get_ocr", "get_ocr ", "moment"}) {
        EXPECT_EQ(call(name, nlohmann::json::object()).error(),
                  SummaryError(
                      SummaryErrorKind::UnknownTool,
                      fmt::format("unknown tool `{}`; available: get_run_text, get_transcript, get_ocr, get_prev_cards",
                                  name)));
    }
}

TEST_F(SlotToolsTest, RunTextComesInPagesOf3000Characters) {
    const std::string text = std::string(3'500, 'a') + "\n" + std::string(3'499, 'b');  // 7,000 characters
    const std::string first_page =
        text.substr(0, 3'000) + "\n…(continues; call again with offset 3000; total 7000 chars)";
    const SummaryError required(SummaryErrorKind::InvalidArguments,
                                "get_run_text requires id (a run id from the input)");
    const struct {
        std::string_view args;  // as an ARGS line writes them
        SlotToolResult result;
    } cases[] = {
        {R"({"id":"run-long"})", first_page},
        {R"({"id":"run-long","offset":6000})", text.substr(6'000)},
        {R"({"id":"run-long","offset":7000})", "(no text beyond offset 7000; total 7000 chars)"},
        {R"({"id":"run-long","offset":-5})", first_page},
        {R"({"id":"run-long","offset":2.5})", first_page},
        {R"({"id":"run-long","offset":"6000"})", first_page},
        {R"({"id":"run-exact"})", std::string(3'000, 'c')},
        {R"({"id":"run-empty"})", "(no text beyond offset 0; total 0 chars)"},
        {R"({"id":7})", std::unexpected(required)},
        {"{}", std::unexpected(required)},
        {R"({"id":"nowhere"})",
         std::unexpected(SummaryError(SummaryErrorKind::NotFound, "no run with id `nowhere` in this slot"))},
    };
    for (const auto& c : cases) EXPECT_EQ(call("get_run_text", nlohmann::json::parse(c.args)), c.result) << c.args;
}

TEST_F(SlotToolsTest, TranscriptListsTheSlotsSpeechBothEndsIncluded) {
    EXPECT_EQ(call("get_transcript", {}), "(no speech was recorded in this half hour)");
    add_transcript(kSlotStart - 1, store::AudioTrack::System, "before the slot");
    add_transcript(kSlotStart, store::AudioTrack::Microphone, "  hello there ");
    add_transcript(kSlotEnd, store::AudioTrack::System, "at the very end");
    EXPECT_EQ(call("get_transcript", {{"ignored", true}}),
              "14:00 microphone: hello there\n14:10 system: at the very end\n");
}

TEST_F(SlotToolsTest, TranscriptStopsWithANoteBeforeExceeding3000Characters) {
    add_transcript(kSlotStart, store::AudioTrack::System, std::string(3'000, 'x'));
    EXPECT_EQ(call("get_transcript", {}), "…(transcript truncated)\n");
}

TEST_F(SlotToolsTest, OcrReadsOnlyFramesOfTheSlot) {
    const auto other = vault_->moments().insert(session_, kSlotEnd + 5'000, "image/jpeg", bytes(16))->id;
    EXPECT_EQ(call("get_ocr", {{"id", other}}).error(),
              SummaryError(SummaryErrorKind::NotFound, fmt::format("`{}` is not a frame of this slot", other)));
    EXPECT_EQ(call("get_ocr", {{"id", frame_}}).error(),
              SummaryError(SummaryErrorKind::NotFound, fmt::format("no OCR stored for `{}`", frame_)));
    EXPECT_EQ(call("get_ocr", nlohmann::json::object()).error(),
              SummaryError(SummaryErrorKind::InvalidArguments, "get_ocr requires id (a run id from the input)"));
    ASSERT_TRUE(vault_->search_index().insert_text_evidence({.session_id = session_,
                                                             .moment_id = frame_,
                                                             .source = "ocr",
                                                             .text = std::string(5'000, 'o'),
                                                             .started_at_ms = kSlotStart + 1'000,
                                                             .model_version = "test"}));
    EXPECT_EQ(call("get_ocr", {{"id", frame_}}), std::string(3'000, 'o'));
}

TEST_F(SlotToolsTest, PrevCardsListsEarlierTitlesOldestFirst) {
    EXPECT_EQ(call("get_prev_cards", {}), "(no earlier cards)");
    for (int i = 9; i >= 1; --i) {
        const std::int64_t start = kSlotStart - i * 600'000;
        auto card = vault_->summaries().slot_card(start, 10'000);
        ASSERT_TRUE(card) << card.error().text();
        ASSERT_TRUE(vault_->summaries().put_t2_summary_v2(*card, store::T2CardV2{.title = "card " + std::to_string(i)},
                                                          "t2-agent", start, std::nullopt));
    }
    const struct {
        std::string_view args;
        std::string result;
    } cases[] = {
        {R"({"n":0})", "13:50: card 1"},
        {"{}", "13:30: card 3\n13:40: card 2\n13:50: card 1"},
        {R"({"n":"5"})", "13:30: card 3\n13:40: card 2\n13:50: card 1"},
        {R"({"n":20})",
         "12:40: card 8\n12:50: card 7\n13:00: card 6\n13:10: card 5\n13:20: card 4\n13:30: card 3\n13:40: card "
         "2\n13:50: card 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("get_prev_cards", nlohmann::json::parse(c.args)), c.result) << c.args;
}

TEST_F(SlotToolsTest, StoreFailuresAreToolErrorsAndTheNextCallIsServed) {
    exec("ALTER TABLE text_evidence RENAME TO text_evidence_away");
    const auto failed = call("get_transcript", {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), SummaryErrorKind::Store);
    EXPECT_NE(failed.error().text().find("sqlite"), std::string::npos) << failed.error().text();
    exec("ALTER TABLE text_evidence_away RENAME TO text_evidence");
    EXPECT_EQ(call("get_transcript", {}), "(no speech was recorded in this half hour)");
}

}  // namespace
}  // namespace vantorel::daemon
