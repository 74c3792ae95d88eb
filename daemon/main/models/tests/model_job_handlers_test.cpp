// The model job replies over a real vault and a real queue whose language-model adapter is
// scripted in the test.
#include <deque>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/models_fixture.hpp"
#include "vantorel/daemon/models/model_job_handlers.hpp"

namespace vantorel::daemon {
namespace {

using models::AdapterError;
using models::AdapterResult;

// Answers each job with the next scripted result and keeps the prompts it was given.
class QueuedRepliesLlmAdapter final : public models::ModelAdapter {
public:
    [[nodiscard]] models::ModelCapability capability() const override { return models::ModelCapability::Llm; }
    [[nodiscard]] std::string_view name() const override { return "scripted-llm"; }
    asio::awaitable<AdapterResult> execute(std::string, models::ModelInput input, models::Cancellation) override {
        std::lock_guard lock(mutex_);
        inputs.push_back(std::get<models::LlmInput>(std::move(input)));
        AdapterResult result = results.front();
        results.pop_front();
        co_return result;
    }

    std::deque<AdapterResult> results;
    std::vector<models::LlmInput> inputs;

private:
    std::mutex mutex_;
};

class ModelJobHandlersTest : public testing::ModelsFixture {
protected:
    ModelJobHandlersTest() { queue = make_queue({adapter}); }

    // A session whose only evidence is one transcript line.
    std::string session_with_transcript(std::string_view words) {
        auto session = vault->moments().create_session(1'000);
        EXPECT_TRUE(session) << session.error().text();
        const std::vector<std::uint8_t> audio(16, 7);
        auto segment = vault->audio_queue().insert_segment(session->id, store::AudioTrack::System, 1'000, 2'000,
                                                           "audio/mp4", audio);
        EXPECT_TRUE(segment) << segment.error().text();
        EXPECT_TRUE(vault->audio_queue().complete(*segment, words, "asr-1", 3'000));
        return session->id;
    }

    std::shared_ptr<QueuedRepliesLlmAdapter> adapter = std::make_shared<QueuedRepliesLlmAdapter>();
};

TEST_F(ModelJobHandlersTest, SummarizeRepliesWithTheFinishedJobAndItsPrompt) {
    adapter->results = {models::LlmOutput{.text = "You wrote notes."}};
    const auto session_id = session_with_transcript("meeting notes");

    const auto reply = run(summarize(state, session_id));
    ASSERT_TRUE(reply.ok) << reply.error.value_or("");
    EXPECT_EQ((*reply.data)["state"], "done");
    EXPECT_EQ((*reply.data)["adapter"], "scripted-llm");
    EXPECT_EQ((*reply.data)["output"]["text"], "You wrote notes.");
    ASSERT_EQ(adapter->inputs.size(), 1U);
    const std::string evidence = *vault->moments().session_text(session_id);
    EXPECT_EQ(adapter->inputs[0].prompt,
              "Summarize this local computer activity with concrete evidence:\n\n" + evidence);
    EXPECT_EQ(adapter->inputs[0].system, "You are Vantorel. Be concise and never invent missing evidence.");
    EXPECT_TRUE(adapter->inputs[0].messages.empty());
}

TEST_F(ModelJobHandlersTest, AFailedSummaryReportsTheJobErrorAndCanBeRetried) {
    adapter->results = {std::unexpected(AdapterError::invalid_output("no text")),
                        models::LlmOutput{.text = "second try"}};
    const auto session_id = session_with_transcript("words");

    const auto failed = run(summarize(state, session_id));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, AdapterError::invalid_output("no text").text());

    const auto listed = jobs_list(state);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.data->size(), 1U);
    const auto& job = (*listed.data)[0];
    EXPECT_EQ(job["state"], "failed");
    EXPECT_EQ(job["capability"], "llm");
    const std::string job_id = job["id"];

    const auto retried = job_retry(state, job_id);
    ASSERT_TRUE(retried.ok) << retried.error.value_or("");
    EXPECT_EQ((*retried.data)["id"], job_id);
    EXPECT_EQ((*retried.data)["attempts"], 0);
    EXPECT_EQ((*retried.data)["last_error"], nullptr);
    auto done = run(queue.wait(job_id));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, models::JobState::Done);

    EXPECT_EQ(job_retry(state, job_id).error, "model job `" + job_id + "` is not in a retryable state");
}

}  // namespace
}  // namespace vantorel::daemon
