// The `ask` handler over a real vault filled by the test and a real queue whose language-model
// adapter answers from a script: the no-model and empty-range answers, the agent's answer with
// its citations, and the agent's failures.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant_fixture.hpp"
#include "vantorel/daemon/assistant/ask.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Request;

// Answers every language-model job with the same result and keeps the prompts it was given.
class OneReplyLlmAdapter final : public models::ModelAdapter {
public:
    explicit OneReplyLlmAdapter(models::AdapterResult result) : result_(std::move(result)) {}
    [[nodiscard]] models::ModelCapability capability() const override { return models::ModelCapability::Llm; }
    [[nodiscard]] std::string_view name() const override { return "scripted-llm"; }
    asio::awaitable<models::AdapterResult> execute(std::string, models::ModelInput input,
                                                   models::Cancellation) override {
        {
            std::lock_guard lock(mutex_);
            prompts_.push_back(std::get<models::LlmInput>(std::move(input)).prompt);
        }
        co_return result_;
    }
    [[nodiscard]] std::vector<std::string> prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }

private:
    models::AdapterResult result_;
    mutable std::mutex mutex_;
    std::vector<std::string> prompts_;
};

class EchoTools final : public harness::ToolSurface {
public:
    asio::awaitable<harness::ToolOutput> invoke(std::string_view name, const nlohmann::json&) override {
        co_return harness::Truncated{std::string(name), 0, 0, false};
    }
};

constexpr std::int64_t kStart = 1'700'000'000'000;

class AskHandlerTest : public testing::AssistantFixture {
protected:
    AskHandlerTest() {
        auto session = vault->moments().create_session(kStart);
        EXPECT_TRUE(session) << session.error().text();
        auto moment =
            vault->moments().insert(session->id, kStart + 1000, "image/jpeg", std::vector<std::uint8_t>(16, 1));
        EXPECT_TRUE(moment) << moment.error().text();
        moment_id = moment->id;
        const std::string snapshot = R"({"application_name":"Mail","window_title":"Quarterly plan"})";
        auto attached = vault->accessibility_snapshots().attach(
            session->id, kStart + 1000, "application/vnd.vantorel.ax+json",
            std::span(reinterpret_cast<const std::uint8_t*>(snapshot.data()), snapshot.size()), "Mail", std::nullopt);
        EXPECT_TRUE(attached) << attached.error().text();
    }

    void add_memory(std::string summary) {
        EXPECT_TRUE(vault->memories().insert(store::Memory{.id = "memory-" + summary,
                                                           .start_ms = kStart,
                                                           .end_ms = kStart + 60000,
                                                           .moment_id = moment_id,
                                                           .application_name = "Mail",
                                                           .summary = std::move(summary),
                                                           .fingerprint = "f"}));
    }

    void answer_with(models::AdapterResult result) {
        llm = std::make_shared<OneReplyLlmAdapter>(std::move(result));
        state->queue = make_queue({llm});
    }

    protocol::Response ask(std::string question, bool ready, std::optional<std::int64_t> from = kStart + 3'600'000,
                           std::optional<std::int64_t> to = kStart - 3'600'000) {
        ModelBudget model;
        model.ready = ready;
        EchoTools tools;
        return run(ask::handle_ask(*state, model, Request::Ask{std::move(question), from, to}, kStart + 5000, tools));
    }

    std::string moment_id;
    std::shared_ptr<OneReplyLlmAdapter> llm;
};

TEST_F(AskHandlerTest, RefusesABlankQuestion) {
    const auto reply = ask(" \n\t", true);
    EXPECT_EQ(reply.error, "question must not be empty");
}

TEST_F(AskHandlerTest, AnswersFromTheRangeWhenNoModelIsReady) {
    add_memory("Drafted the quarterly plan");
    answer_with(models::ModelOutput(models::LlmOutput{"FINAL unused"}));
    const auto reply = ask("what did I plan?", false);
    ASSERT_TRUE(reply.data) << reply.error.value_or("");
    const auto& data = *reply.data;
    EXPECT_TRUE(data["model_missing"].get<bool>());
    EXPECT_TRUE(data["answer"].get<std::string>().starts_with("The language model is not configured."));
    EXPECT_NE(data["answer"].get<std::string>().find("Remembered in this range:\n\u2022 "), std::string::npos);
    EXPECT_EQ(data["citations"][0]["moment_id"], moment_id);
    EXPECT_TRUE(llm->prompts().empty());
}

TEST_F(AskHandlerTest, SaysSoWhenTheRangeHoldsNothing) {
    answer_with(models::ModelOutput(models::LlmOutput{"FINAL unused"}));
    const auto reply = ask("anything?", true, 1000, 2000);
    ASSERT_TRUE(reply.data);
    EXPECT_EQ((*reply.data)["answer"], "I don't have any recorded moments for this time range yet.");
    EXPECT_TRUE((*reply.data)["citations"].empty());
    EXPECT_FALSE((*reply.data)["model_missing"].get<bool>());
    EXPECT_TRUE(llm->prompts().empty());
}

TEST_F(AskHandlerTest, LetsTheAgentAnswerFromTheFencedContext) {
    add_memory("Drafted the quarterly plan");
    answer_with(models::ModelOutput(models::LlmOutput{"FINAL\n  You drafted the quarterly plan.  \n"}));
    const auto reply = ask("  what did I plan?  ", true);
    ASSERT_TRUE(reply.data) << reply.error.value_or("");
    EXPECT_EQ((*reply.data)["answer"], "You drafted the quarterly plan.");
    EXPECT_FALSE((*reply.data)["model_missing"].get<bool>());
    EXPECT_EQ((*reply.data)["citations"][0]["label"], "Mail");
    const auto prompts = llm->prompts();
    ASSERT_EQ(prompts.size(), 1u);
    const std::string& prompt = prompts[0];
    const auto fence = prompt.find("<<<VANTOREL_DATA kind=user>>>\nQuestion: what did I plan?");
    EXPECT_NE(fence, std::string::npos) << prompt;
    EXPECT_NE(prompt.find("- [", fence), std::string::npos);
    EXPECT_NE(prompt.find("Drafted the quarterly plan vantorel://moment/" + moment_id), std::string::npos);
    EXPECT_NE(prompt.find("Mail <1m Quarterly plan vantorel://moment/" + moment_id), std::string::npos);
    EXPECT_NE(prompt.find("Use tools if the seed evidence is incomplete. Then answer with FINAL."), std::string::npos);
}

TEST_F(AskHandlerTest, TheContextHoldsTheRangesMatchesWhateverRanksBetterOutsideIt) {
    auto session = vault->moments().create_session(kStart);
    ASSERT_TRUE(session);
    auto add = [&](std::int64_t at_ms, std::string text) {
        ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                .moment_id = moment_id,
                                                                .source = "ocr",
                                                                .text = std::move(text),
                                                                .started_at_ms = at_ms,
                                                                .model_version = "ocr-1"}));
    };
    // Short texts outrank the long one of the same word; they all lie a day before the range.
    add(kStart + 2000, "Invoice sent to the client on Friday afternoon after the call");
    for (int i = 0; i < 20; ++i) add(kStart - 86'400'000 + i * 1000, "Invoice");
    answer_with(models::ModelOutput(models::LlmOutput{"FINAL You sent it."}));
    const auto reply = ask("invoice", true);
    ASSERT_TRUE(reply.data) << reply.error.value_or("");
    const auto prompts = llm->prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("\nEvidence:\n- vantorel://moment/" + moment_id), std::string::npos) << prompts[0];
    EXPECT_NE(prompts[0].find("(ocr): Invoice sent to the client"), std::string::npos) << prompts[0];
    EXPECT_EQ(prompts[0].find("(ocr): Invoice\n"), std::string::npos) << prompts[0];
}

TEST_F(AskHandlerTest, TurnsAgentFailuresIntoTheirAnswers) {
    add_memory("Drafted the quarterly plan");
    struct Case {
        models::AdapterResult result;
        std::optional<std::string> error;
        bool model_missing;
    };
    const std::vector<Case> cases = {
        {std::unexpected(models::AdapterError::asset_missing("weights")), std::nullopt, true},
        // The words of a failure do not make it a missing model; only the adapter's kind does.
        {std::unexpected(models::AdapterError::invalid_output("Download the LLM pack")),
         "model worker returned invalid output: Download the LLM pack", false},
        {models::ModelOutput(models::LlmOutput{"TOOL get_now\nARGS {}"}), "agent loop exhausted", false},
    };
    for (const auto& c : cases) {
        answer_with(c.result);
        const auto reply = ask("what did I plan?", true);
        EXPECT_EQ(reply.error, c.error);
        if (reply.data) {
            EXPECT_EQ((*reply.data)["model_missing"].get<bool>(), c.model_missing);
        }
    }
}

}  // namespace
}  // namespace vantorel::daemon
