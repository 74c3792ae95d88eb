#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "vantorel/recall_client/chat_records.hpp"
#include "vantorel/recall_client/summary_records.hpp"

namespace vantorel::recall_client {
namespace {

using testing::decoded;
using testing::expect_failures;

constexpr std::string_view kSlot = R"({"slot_start_ms":0,"slot_end_ms":1800000,"state":"summarized")";

std::string slot_with(std::string_view more) {
    return std::string(kSlot) + std::string(more) + "}";
}

TEST(SummaryRecordsTest, SlotFactsFallBackToEmpty) {
    for (const auto* facts : {"", R"(,"facts":null)", R"(,"facts":{})", R"(,"facts":{"top_windows":[]})"}) {
        EXPECT_EQ(decoded<DaySlotSummary>(slot_with(facts)).facts, DaySlotFacts::empty()) << facts;
    }
    const auto facts = decoded<DaySlotSummary>(slot_with(R"(,"facts":{"apps":[{"name":"Editor","ms":60000}],)"
                                                         R"("top_urls":["u"],"has_audio":true,"moment_count":3,)"
                                                         R"("idle_ratio":0.25})"))
                           .facts;
    EXPECT_EQ(facts.apps, (std::vector<DayAppFact>{{"Editor", std::nullopt, 60000}}));
    EXPECT_EQ(facts.top_urls, std::vector<std::string>{"u"});
    EXPECT_TRUE(facts.has_audio);
    EXPECT_EQ(facts.moment_count, 3U);
    EXPECT_EQ(facts.idle_ratio, 0.25F);
    expect_failures<DaySlotSummary>({
        {slot_with(R"(,"facts":{"moment_count":"3"})"), "facts.moment_count"},
        {slot_with(R"(,"facts":{"moment_count":-1})"), "facts.moment_count"},
        {slot_with(R"(,"facts":{"has_audio":1})"), "facts.has_audio"},
        {slot_with(R"(,"facts":{"apps":[{"name":"Editor","ms":1.5}]})"), "facts.apps[0].ms"},
    });
    expect_failures<SummaryHistoryPage>({
        {R"({"days":[{"day":"2024-05-01","day_start_ms":0,"day_end_ms":1,"slots":[{"slot_start_ms":0,
            "slot_end_ms":1}]}],"has_more":false})",
         "days[0].slots[0].state"},
        {R"({"days":[]})", "has_more"},
    });
    EXPECT_EQ(decoded<SummaryHistoryPage>(R"({"days":[],"next_before_ms":null,"has_more":true})"),
              (SummaryHistoryPage{{}, std::nullopt, true}));
}

TEST(SummaryRecordsTest, AStateTextIsReadExactlyAndAnUnknownOneAsDegraded) {
    const std::pair<std::string_view, SlotSummaryState> cases[] = {
        {"done", SlotSummaryState::Done},           {"skipped_idle", SlotSummaryState::SkippedIdle},
        {"paused", SlotSummaryState::Paused},       {"asleep", SlotSummaryState::Asleep},
        {"no_data", SlotSummaryState::NoData},      {"failed", SlotSummaryState::Failed},
        {"degraded", SlotSummaryState::Degraded},   {"Done", SlotSummaryState::Degraded},
        {"summarized", SlotSummaryState::Degraded}, {"", SlotSummaryState::Degraded},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(
            decoded<DaySlotSummary>(fmt::format(R"({{"slot_start_ms":0,"slot_end_ms":1,"state":"{}"}})", text)).state,
            state)
            << text;
    }
    expect_failures<DaySlotSummary>({{R"({"slot_start_ms":0,"slot_end_ms":1,"state":7})", "state"}});
}

TEST(SummaryRecordsTest, AnExportNeedsItsFactsAndACardNeedsItsTitle) {
    constexpr std::string_view head = R"({"state":"done","slot_start_ms":0,"slot_end_ms":1)";
    expect_failures<SlotSummaryExport>({
        {std::string(head) + "}", "facts"},
        {std::string(head) + R"(,"facts":null})", "facts"},
        {std::string(head) + R"(,"facts":{},"summary":{"description":"d"}})", "summary.title"},
    });
    const auto exported = decoded<SlotSummaryExport>(std::string(head) + R"(,"facts":{},"summary":null})");
    EXPECT_EQ(exported.summary, std::nullopt);
    // As the daemon writes it, and as the application saves it.
    EXPECT_EQ(encodeRecord(exported).dump(),
              R"({"slot_start_ms":0,"slot_end_ms":1,"state":"done","schema_version":null,"summary":null,)"
              R"("facts":{"apps":[],"moment_count":0},"generation":null,"producer":null,"produced_at_ms":null,)"
              R"("latency_ms":null})");
    EXPECT_EQ(encodeRecordAsSaved(exported).dump(),
              R"({"slot_start_ms":0,"slot_end_ms":1,"state":"done","facts":{"apps":[],"moment_count":0}})");
}

TEST(SummaryRecordsTest, CardFormsRoundTripWithoutTheOtherFormsKeys) {
    const auto older = decoded<SlotSummaryPayload>(
        R"({"artifacts":["a"],"title":"T","bullets":["b"],"category":null,"confidence":1})");
    EXPECT_EQ(older.confidence, 1.0F);
    EXPECT_EQ(older.description, std::nullopt);
    EXPECT_EQ(encodeRecord(older).dump(), R"({"title":"T","artifacts":["a"],"bullets":["b"],"confidence":1.0})");

    const auto thread = decoded<SummaryThread>(R"({"name":"n","prose":"p","moment_ids":null})");
    EXPECT_EQ(thread.moment_ids, std::vector<std::string>{});

    EXPECT_NE(decoded<DaySlotSummary>(slot_with("")), decoded<DaySlotSummary>(slot_with(R"(,"bullets":[])")));
}

TEST(ChatRecordsTest, ConversationsAndMessagesFillGaps) {
    EXPECT_EQ(decoded<Conversation>(R"({"id":"c"})"), (Conversation{"c", "Untitled", 0, 0, 0}));
    EXPECT_EQ(decoded<Conversation>(R"({"id":"c","title":null,"created_at_ms":5})"),
              (Conversation{"c", "Untitled", 5, 5, 0}));
    expect_failures<std::vector<Conversation>>({{R"([{"id":"a"},{"id":"c","title":7}])", "[1].title"}});
    EXPECT_EQ(decoded<ConversationMessage>(R"({"id":"m"})"), (ConversationMessage{.id = "m"}));

    const struct {
        std::string_view role;
        ChatRole expected;
    } roles[] = {
        {R"("User")", ChatRole::user},        {R"("USER")", ChatRole::user},
        {R"("user")", ChatRole::user},        {R"("Compaction")", ChatRole::compaction},
        {R"("system")", ChatRole::assistant}, {R"("tool")", ChatRole::assistant},
        {R"("")", ChatRole::assistant},       {"null", ChatRole::assistant},
    };
    for (const auto& [role, expected] : roles) {
        EXPECT_EQ(chatRole(decoded<ConversationMessage>(R"({"id":"m","role":)" + std::string(role) + "}")), expected)
            << role;
    }
    EXPECT_EQ(fromRawValue<ChatRole>("User"), std::nullopt);
}

// What an older reply leaves out is what a reply naming the conversation alone has: an untitled
// conversation, no answer, no message ids, a model.
ChatReply sent_in(std::string conversation, std::string assistant_message = "", bool model_missing = false) {
    return ChatReply{.conversation = {std::move(conversation), "Untitled", 0, 0, 0},
                     .assistant_message_id = std::move(assistant_message),
                     .model_missing = model_missing};
}

TEST(ChatRecordsTest, SendReplyShapes) {
    const auto daemons = decoded<ChatReply>(
        R"({"answer":"a","assistant_message_id":"m2","conversation":{"created_at_ms":1,"id":"c1","message_count":2,)"
        R"("title":"T","updated_at_ms":3},"model_missing":true,"tool_log":"[]","user_message_id":"m1"})");
    EXPECT_EQ(daemons, (ChatReply{{"c1", "T", 1, 3, 2}, "a", "m1", "m2", "[]", true}));

    const struct {
        std::string_view json;
        ChatReply expected;
    } cases[] = {
        {R"({"conversation":{"id":"c1"},"assistant_message_id":"m2","message_id":"m1"})", sent_in("c1", "m2")},
        {R"({"conversation":{"id":"c1"},"message_id":"m1"})", sent_in("c1", "m1")},
        {R"({"conversation_id":"c1","assistant_message_id":"m2","message_id":"m1"})", sent_in("c1", "m1")},
        {R"({"conversation_id":"c1","assistant_message_id":"m2"})", sent_in("c1")},
        {R"({"conversation":null,"id":"c3"})", sent_in("c3")},
        {R"("c9")", sent_in("c9")},
        {R"({"conversation":{"id":"c1"},"assistant_message_id":"m2","model_missing":true})", sent_in("c1", "m2", true)},
        {R"({"conversation_id":"c1","model_missing":null})", sent_in("c1")},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(decoded<ChatReply>(json), expected) << json;
    const auto missing = decodeRecord<ChatReply>(nlohmann::json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "ChatSend is missing conversation_id");
    expect_failures<ChatReply>({{R"({"conversation":{}})", "conversation.id"},
                                {R"({"id":5})", "id"},
                                {R"({"conversation":{"id":"c1"},"message_id":5})", "message_id"},
                                {R"({"conversation_id":"c1","model_missing":"yes"})", "model_missing"}});
}

TEST(ChatRecordsTest, HistoriesAndListsAcceptABareListOrAnObject) {
    for (const auto* json : {"[]", "{}", R"({"messages":null})"}) {
        EXPECT_EQ(decoded<ChatThread>(json), ChatThread{}) << json;
    }
    const auto daemons = decoded<ChatThread>(R"({"conversation":{"id":"c1","title":"T"},"messages":[{"id":"m1"}]})");
    EXPECT_EQ(daemons, (ChatThread{{"c1", "T", 0, 0, 0}, {{.id = "m1"}}}));
    EXPECT_EQ(decoded<ChatThread>(R"([{"id":"m1"}])").messages, daemons.messages);

    const auto bare = decoded<ChatListPayload>(R"([{"id":"a"},{"id":"b"}])");
    EXPECT_EQ(bare, decoded<ChatListPayload>(R"({"conversations":[{"id":"a"},{"id":"b"}]})"));
    EXPECT_EQ(bare.conversations.size(), 2U);
    EXPECT_TRUE(decoded<ChatListPayload>("{}").conversations.empty());
    expect_failures<ChatThread>(
        {{R"({"messages":[{"content":"x"}]})", "messages[0].id"}, {R"([{"content":"x"}])", "[0].id"}, {"7", ""}});
}

}  // namespace
}  // namespace vantorel::recall_client
