#include <array>

#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/common/uuid.hpp"

namespace vantorel::store {
namespace {

using test_support::test_vault_key;
using test_support::VaultTest;

class ConversationsTest : public VaultTest {
protected:
    void SetUp() override { open_vault(); }
};

TEST_F(ConversationsTest, MessagesAreAppendedUpdatedAndReadInOrder) {
    auto id = vault_->conversations().create("Trip plans", 100);
    ASSERT_TRUE(id);
    auto fresh = vault_->conversations().get(*id);
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_EQ((*fresh)->created_at_ms, 100);
    EXPECT_EQ((*fresh)->updated_at_ms, 100);
    EXPECT_EQ((*fresh)->message_count, 0u);

    auto first = vault_->conversations().append_message(*id, "user", "hello", std::nullopt, 200);
    auto second = vault_->conversations().append_message(*id, "assistant", "", std::nullopt, 200);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(vault_->conversations().update_message(*second, "partial", std::nullopt, std::string("thinking"),
                                                       std::string("streaming"), std::nullopt));
    ASSERT_TRUE(vault_->conversations().update_message(*second, "done", std::string("[]"), std::nullopt,
                                                       std::string("complete"), std::string("{\"in\":1}")));
    ASSERT_TRUE(vault_->conversations().update_message("no-such-message", "x", std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt));

    auto after = vault_->conversations().get(*id);
    EXPECT_EQ((*after)->updated_at_ms, 200);
    EXPECT_EQ((*after)->message_count, 2u);
    auto messages = vault_->conversations().messages(*id);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_LT((*messages)[0].id, (*messages)[1].id);  // equal times: ordered by id
    const ConversationMessage& answer = (*messages)[1];
    EXPECT_EQ(answer.content, "done");
    EXPECT_EQ(answer.tool_log, std::optional<std::string>("[]"));
    EXPECT_EQ(answer.reasoning, std::nullopt);  // cleared by the update that gave none
    EXPECT_EQ(answer.status, std::optional<std::string>("complete"));
    EXPECT_EQ(answer.usage_json, std::optional<std::string>("{\"in\":1}"));

    EXPECT_FALSE(vault_->conversations().append_message("no-such-conversation", "user", "x", std::nullopt, 1));
    EXPECT_TRUE(vault_->conversations().messages("no-such-conversation")->empty());
    EXPECT_FALSE(*vault_->conversations().get("no-such-conversation"));
}

// The clock set back an hour between two turns: the later turn still reads back after the
// earlier one, each message after the one before it, alone or appended together.
TEST_F(ConversationsTest, MessagesStampedBeforeTheLastOneStillReadBackInTheOrderTheyCame) {
    constexpr std::int64_t kTurnMs = 10'000'000;
    constexpr std::int64_t kSetBackMs = kTurnMs - 3'600'000;
    auto id = vault_->conversations().create("Clock", kTurnMs);
    ASSERT_TRUE(id);
    ASSERT_TRUE(vault_->conversations().append_message(*id, "user", "first question", std::nullopt, kTurnMs));
    ASSERT_TRUE(vault_->conversations().append_message(*id, "assistant", "first answer", std::nullopt, kTurnMs + 5));
    const std::array<NewMessage, 2> later = {
        NewMessage{"q2", "user", "second question", std::nullopt, kSetBackMs},
        NewMessage{"a2", "assistant", "second answer", std::nullopt, kSetBackMs + 2}};
    ASSERT_TRUE(vault_->conversations().append_messages(*id, std::nullopt, later));
    ASSERT_TRUE(vault_->conversations().append_message(*id, "user", "third question", std::nullopt, kSetBackMs + 9));

    auto messages = vault_->conversations().messages(*id);
    ASSERT_TRUE(messages);
    std::vector<std::string> contents;
    for (const ConversationMessage& message : *messages) contents.push_back(message.content);
    EXPECT_EQ(contents, (std::vector<std::string>{"first question", "first answer", "second question", "second answer",
                                                  "third question"}));
    for (std::size_t i = 1; i < messages->size(); ++i) {
        EXPECT_LT((*messages)[i - 1].created_at_ms, (*messages)[i].created_at_ms) << i;
    }
    EXPECT_EQ((*vault_->conversations().get(*id))->updated_at_ms, messages->back().created_at_ms);
}

// A turn's compaction steps are stored after its reply row, yet read back between the question
// and the reply: at the time asked for, or, after the clock was set back, just after the question.
TEST_F(ConversationsTest, RowsPlacedBeforeAStoredReplyReadBackBetweenTheTurnsRows) {
    constexpr std::int64_t kTurnMs = 10'000'000;
    constexpr std::int64_t kSetBackMs = kTurnMs - 3'600'000;
    auto id = vault_->conversations().create("Steps", kTurnMs);
    ASSERT_TRUE(id);
    const struct {
        std::string question;
        std::string reply;
        std::int64_t clock_ms;
    } turns[] = {{"q1", "a1", kTurnMs}, {"q2", "a2", kSetBackMs}};
    std::vector<std::string> expected;
    for (const auto& turn : turns) {
        // Ids as the daemon plans them, before the rows are stored.
        const std::string question_id = common::new_uuid_v7();
        const std::string reply_id = common::new_uuid_v7();
        const std::array<NewMessage, 2> opening = {
            NewMessage{question_id, "user", turn.question, std::nullopt, turn.clock_ms},
            NewMessage{reply_id, "assistant", turn.reply, "streaming", turn.clock_ms + 2}};
        ASSERT_TRUE(vault_->conversations().append_messages(*id, std::nullopt, opening));
        for (const std::string step : {"first step", "second step"}) {
            ASSERT_TRUE(vault_->conversations().insert_message_before(
                *id, reply_id, "compaction", turn.question + " " + step, std::nullopt, turn.clock_ms + 1));
        }
        expected.insert(expected.end(),
                        {turn.question, turn.question + " first step", turn.question + " second step", turn.reply});
    }
    ASSERT_TRUE(vault_->conversations().insert_message_before(*id, "no-such-row", "compaction", "last", std::nullopt,
                                                              kSetBackMs));
    expected.push_back("last");

    auto messages = vault_->conversations().messages(*id);
    ASSERT_TRUE(messages);
    std::vector<std::string> contents;
    for (const ConversationMessage& message : *messages) contents.push_back(message.content);
    EXPECT_EQ(contents, expected);
    EXPECT_EQ((*messages)[1].created_at_ms, kTurnMs + 1);
    EXPECT_EQ((*messages)[2].created_at_ms, kTurnMs + 1);
    EXPECT_FALSE((*messages)[1].status.has_value());
}

TEST_F(ConversationsTest, ListingDeletionAndSettlingAfterARestart) {
    auto older = vault_->conversations().create("older", 1);
    auto newer = vault_->conversations().create("newer", 2);
    auto streaming = vault_->conversations().append_message(*older, "assistant", "", std::nullopt, 3);
    ASSERT_TRUE(vault_->conversations().update_message(*streaming, "half", std::nullopt, std::nullopt,
                                                       std::string("streaming"), std::nullopt));
    ASSERT_TRUE(vault_->conversations().append_message(*newer, "user", "q", std::nullopt, 2));
    auto listed = vault_->conversations().list(10);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, *older);  // its message at 3 is the latest
    EXPECT_TRUE(vault_->conversations().list(0)->empty());

    EXPECT_EQ(*vault_->conversations().settle_orphaned_streams(), 1u);
    EXPECT_EQ(vault_->conversations().messages(*older)->front().status, std::optional<std::string>("aborted"));
    EXPECT_EQ(*vault_->conversations().settle_orphaned_streams(), 0u);

    ASSERT_TRUE(vault_->conversations().remove(*older));
    ASSERT_TRUE(vault_->conversations().remove("no-such-conversation"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_messages WHERE conversation_id = '" + *older + "'"), 0);
}

TEST_F(ConversationsTest, StorageCountsUtf8BytesAndEvictsTheLeastRecentlyUpdated) {
    EXPECT_EQ(*vault_->conversations().stored_bytes(), 0u);
    auto only = vault_->conversations().create("only", 1);
    ASSERT_TRUE(
        vault_->conversations().append_message(*only, "user", std::string_view{}, std::nullopt, 1));  // empty, not NULL
    EXPECT_EQ(*vault_->conversations().stored_bytes(), 256u);
    ASSERT_TRUE(vault_->conversations().append_message(*only, "user", "é", std::string("ab"), 1));
    EXPECT_EQ(*vault_->conversations().stored_bytes(), 256u + 256u + 2u + 2u);

    EXPECT_TRUE(vault_->conversations().enforce_retention()->empty());

    // One conversation over the limit is never evicted.
    EXPECT_TRUE(vault_->conversations().evict_until(100)->empty());

    auto tie_b = vault_->conversations().create("b", 5);
    auto tie_a = vault_->conversations().create("a", 5);
    for (const auto& id : {*tie_a, *tie_b})
        ASSERT_TRUE(vault_->conversations().append_message(id, "user", "q", std::nullopt, 5));
    exec("UPDATE conversations SET updated_at_ms = 5");
    auto evicted = vault_->conversations().evict_until(300);
    ASSERT_TRUE(evicted);
    EXPECT_EQ(*evicted, (std::vector<std::string>{*only, std::min(*tie_a, *tie_b)}));
    EXPECT_EQ(text("SELECT id FROM conversations"), std::max(*tie_a, *tie_b));
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_messages"), 1);
}

// Pages from a key reach every conversation once, those updated at the same time included, in
// the order of one whole listing.
TEST_F(ConversationsTest, ListingPagesFromAKeyReachEveryConversationOnce) {
    for (const std::int64_t at : {5, 7, 7, 7, 9}) ASSERT_TRUE(vault_->conversations().create("c", at));
    const auto whole = *vault_->conversations().list(10);
    ASSERT_EQ(whole.size(), 5u);
    std::vector<Conversation> paged;
    std::optional<ConversationKey> before;
    for (int page = 0; page < 5; ++page) {
        const auto listed = *vault_->conversations().list(2, before);
        if (listed.empty()) break;
        paged.insert(paged.end(), listed.begin(), listed.end());
        before = ConversationKey{listed.back().updated_at_ms, listed.back().id};
    }
    EXPECT_EQ(paged, whole);
    // Without an id, only those updated earlier.
    const auto earlier = *vault_->conversations().list(10, ConversationKey{7, std::nullopt});
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].updated_at_ms, 5);
}

TEST_F(ConversationsTest, EvictionPassesOverKeptConversations) {
    std::vector<std::string> ids;
    for (const std::int64_t at : {1, 2, 3}) {
        ids.push_back(*vault_->conversations().create("c", at));
        ASSERT_TRUE(vault_->conversations().append_message(ids.back(), "user", "q", std::nullopt, at));
    }
    EXPECT_TRUE(vault_->conversations().evict_until(0, ids)->empty());
    const std::vector<std::string> keep = {ids[0], "no-such-conversation"};
    auto evicted = vault_->conversations().evict_until(0, keep);
    ASSERT_TRUE(evicted);
    EXPECT_EQ(*evicted, (std::vector<std::string>{ids[1], ids[2]}));
    EXPECT_EQ(text("SELECT id FROM conversations"), ids[0]);
}

TEST_F(ConversationsTest, MessagesAppendedTogetherAreStoredAllOrNone) {
    const std::array<NewMessage, 2> rows = {NewMessage{"u1", "user", "q", std::nullopt, 7},
                                            NewMessage{"a1", "assistant", "", "streaming", 9}};
    ASSERT_TRUE(vault_->conversations().append_messages("c1", "Fresh", rows));
    const auto conversation = *vault_->conversations().get("c1");
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->title, "Fresh");
    EXPECT_EQ(conversation->created_at_ms, 7);
    EXPECT_EQ(conversation->updated_at_ms, 9);
    auto messages = vault_->conversations().messages("c1");
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ(messages->at(0).id, "u1");
    EXPECT_EQ(messages->at(1).id, "a1");
    EXPECT_EQ(messages->at(0).status, std::nullopt);
    EXPECT_EQ(messages->at(1).status, "streaming");

    const std::array<NewMessage, 1> more = {NewMessage{"u2", "user", "again", std::nullopt, 11}};
    ASSERT_TRUE(vault_->conversations().append_messages("c1", std::nullopt, more));
    EXPECT_EQ(vault_->conversations().messages("c1")->size(), 3u);
    EXPECT_EQ((*vault_->conversations().get("c1"))->updated_at_ms, 11);

    // A message that cannot be stored takes the conversation and the messages before it along.
    exec(
        "CREATE TRIGGER refuse_assistant BEFORE INSERT ON conversation_messages "
        "WHEN NEW.role = 'assistant' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::array<NewMessage, 2> refused_rows = {NewMessage{"u3", "user", "q", std::nullopt, 7},
                                                    NewMessage{"a3", "assistant", "", "streaming", 9}};
    auto refused = vault_->conversations().append_messages("c2", "Lost", refused_rows);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("refused"), std::string::npos) << refused.error().text();
    EXPECT_EQ(vault_->conversations().list(10)->size(), 1u);
    EXPECT_EQ(vault_->conversations().messages("c2")->size(), 0u);
}

}  // namespace
}  // namespace vantorel::store
