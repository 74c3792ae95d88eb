#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/models/adapter_error.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/job_snapshot.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_input.hpp"
#include "vantorel/models/model_output.hpp"
#include "vantorel/models/queue_error.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::models {
namespace {

using test_support::run_coroutine;

TEST(ModelInput, EncodesTheCaseFieldsInOrderAndLeavesOutWhatIsAbsent) {
    const struct {
        ModelInput input;
        std::string json;
    } cases[] = {
        {OcrInput{.image_path = "/s/still.jpg"}, R"({"type":"ocr","image_path":"/s/still.jpg"})"},
        {OcrInput{.image_path = "/s/a.jpg", .prompt = "read"},
         R"({"type":"ocr","image_path":"/s/a.jpg","prompt":"read"})"},
        {AsrInput{.audio_path = "/a.m4a", .language = "de"}, R"({"type":"asr","audio_path":"/a.m4a","language":"de"})"},
        {EmbeddingInput{.text = "line \"one\"\n"}, R"({"type":"embedding","text":"line \"one\"\n"})"},
        {LlmInput{.prompt = "p"}, R"({"type":"llm","prompt":"p"})"},
        {LlmInput{.prompt = "p", .messages = {{"user", "hi"}}},
         R"({"type":"llm","prompt":"p","messages":[{"role":"user","content":"hi"}]})"},
        {LlmInput{.prompt = "p", .system = "s", .messages = {{"user", "hi"}, {"assistant", "yo"}}},
         R"({"type":"llm","prompt":"p","system":"s","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"yo"}]})"},
    };
    for (const auto& c : cases) {
        std::string encoded = "[";
        ASSERT_TRUE(append_model_input_json(encoded, c.input).has_value());
        EXPECT_EQ(encoded, "[" + c.json);
    }
    std::string kept = "[";
    const auto invalid = append_model_input_json(kept, OcrInput{.image_path = std::string("/s/\xff.jpg")});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(kept, "[");
    EXPECT_EQ(invalid.error().text(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(invalid.error().kind(), WireErrorKind::UnwritableInput);
}

WireResult<ModelOutput> decode(std::string_view text) {
    auto value = common::read_json_document(text);
    if (!value) return malformed_wire(value.error().text());
    return decode_model_output(*value);
}

TEST(ModelOutput, DecodesStrictlyAndIgnoresUnknownKeys) {
    EXPECT_EQ(decode(R"({"text":"t","type":"ocr"})"), ModelOutput(OcrOutput{.text = "t"}));
    EXPECT_EQ(decode(R"({"type":"asr","text":"t","language":null,"extra":1})"), ModelOutput(AsrOutput{.text = "t"}));
    EXPECT_EQ(decode(R"({"type":"embedding","vector":[0.5,-1,2]})"),
              ModelOutput(EmbeddingOutput{.vector = {0.5F, -1.0F, 2.0F}}));
    const auto regions = decode(
        R"({"type":"ocr","text":"t","regions":[{"height":0.25,"text":"a","confidence":1,"x":0,"y":0.5,"width":0.1,"more":true}]})");
    ASSERT_TRUE(regions.has_value());
    EXPECT_EQ(std::get<OcrOutput>(*regions).regions,
              (std::vector<OcrRegion>{
                  {.text = "a", .confidence = 1.0F, .x = 0.0F, .y = 0.5F, .width = 0.1F, .height = 0.25F}}));

    const struct {
        std::string_view json;
        std::string_view message_part;
    } failures[] = {
        {R"({"type":"ocr"})", "missing field `text`"},
        {R"({"text":"t"})", "missing field `type`"},
        {R"({"type":"pdf","text":"t"})", "unknown variant `pdf`"},
        {R"({"type":"llm","text":"a","text":"b"})", "duplicate field `text`"},
        {R"({"type":"ocr","text":"t","regions":[{"text":"a","confidence":1,"x":0,"y":0,"width":1}]})",
         "missing field `height`"},
        {R"({"type":"embedding","vector":["0.5"]})", "invalid type for `vector`"},
        {R"({"type":"embedding","vector":[1e39]})", "out of range for a 32-bit float"},
        {R"({"type":"asr","text":7})", "invalid type for `text`"},
    };
    for (const auto& f : failures) {
        const auto decoded = decode(f.json);
        ASSERT_FALSE(decoded.has_value()) << f.json;
        EXPECT_NE(decoded.error().text().find(f.message_part), std::string::npos) << decoded.error().text();
        EXPECT_EQ(decoded.error().kind(), WireErrorKind::Malformed);
    }
}

TEST(JobSnapshot, EncodesEveryKeyInAlphabeticalOrderWithWidenedFloats) {
    const JobSnapshot pending{.id = "0190e4a0-0000-7000-8000-000000000001",
                              .capability = ModelCapability::Ocr,
                              .adapter = "vision-ocr",
                              .state = JobState::Pending,
                              .attempts = 0,
                              .max_attempts = 3,
                              .created_at_ms = 1700000000000,
                              .updated_at_ms = 1700000000001};
    JobSnapshot ocr_done = pending;
    ocr_done.state = JobState::Done;
    ocr_done.output = OcrOutput{.text = "Hi",
                                .regions = {{.text = "Hi",
                                             .confidence = 0.5F,
                                             .x = 0.1F,
                                             .y = 0.0F,
                                             .width = 1.0F,
                                             .height = std::numeric_limits<float>::quiet_NaN()}}};
    JobSnapshot embedding_done = pending;
    embedding_done.capability = ModelCapability::Embedding;
    embedding_done.adapter = "llama-embedding";
    embedding_done.state = JobState::Done;
    embedding_done.output = EmbeddingOutput{.vector = {0.1F, -2.5F, std::numeric_limits<float>::infinity()}};
    JobSnapshot asr_failed = pending;
    asr_failed.capability = ModelCapability::Asr;
    asr_failed.adapter = "qwen3-asr";
    asr_failed.state = JobState::Failed;
    asr_failed.attempts = 3;
    asr_failed.last_error = JobError::of(AdapterError::timed_out(300));
    JobSnapshot llm_cancelled = pending;
    llm_cancelled.capability = ModelCapability::Llm;
    llm_cancelled.adapter = "llm";
    llm_cancelled.state = JobState::Cancelled;
    llm_cancelled.last_error = JobError::from_queue("cancelled by caller");
    JobSnapshot asr_done = asr_failed;
    asr_done.state = JobState::Done;
    asr_done.last_error.reset();
    asr_done.output = AsrOutput{.text = "hallo", .language = "de"};

    const std::string common_tail = R"("created_at_ms":1700000000000,"id":"0190e4a0-0000-7000-8000-000000000001",)";
    const struct {
        const JobSnapshot& snapshot;
        std::string json;
    } cases[] = {
        {pending,
         R"({"adapter":"vision-ocr","attempts":0,"capability":"ocr",)" + common_tail +
             R"("last_error":null,"max_attempts":3,"output":null,"state":"pending","updated_at_ms":1700000000001})"},
        {ocr_done,
         R"({"adapter":"vision-ocr","attempts":0,"capability":"ocr",)" + common_tail +
             R"("last_error":null,"max_attempts":3,"output":{"regions":[{"confidence":0.5,"height":null,"text":"Hi","width":1,"x":0.10000000149011612,"y":0}],"text":"Hi","type":"ocr"},"state":"done","updated_at_ms":1700000000001})"},
        {embedding_done,
         R"({"adapter":"llama-embedding","attempts":0,"capability":"embedding",)" + common_tail +
             R"("last_error":null,"max_attempts":3,"output":{"type":"embedding","vector":[0.10000000149011612,-2.5,null]},"state":"done","updated_at_ms":1700000000001})"},
        {asr_failed,
         R"({"adapter":"qwen3-asr","attempts":3,"capability":"asr",)" + common_tail +
             R"("last_error":"model worker timed out after 300s","max_attempts":3,"output":null,"state":"failed","updated_at_ms":1700000000001})"},
        {asr_done,
         R"({"adapter":"qwen3-asr","attempts":3,"capability":"asr",)" + common_tail +
             R"("last_error":null,"max_attempts":3,"output":{"language":"de","text":"hallo","type":"asr"},"state":"done","updated_at_ms":1700000000001})"},
        {llm_cancelled,
         R"({"adapter":"llm","attempts":0,"capability":"llm",)" + common_tail +
             R"("last_error":"cancelled by caller","max_attempts":3,"output":null,"state":"cancelled","updated_at_ms":1700000000001})"},
    };
    for (const auto& c : cases) EXPECT_EQ(protocol::to_compact_json(snapshot_json(c.snapshot)), c.json);
}

TEST(OutputSummary, CountsCharactersRegionsAndDimensions) {
    const struct {
        ModelOutput output;
        std::string summary;
    } cases[] = {
        {OcrOutput{.text = "h\xc3\xa9llo", .regions = {{}, {}}}, "ocr, 5 chars, 2 regions"},
        {AsrOutput{.text = "abc", .language = "en"}, "asr/en, 3 chars"},
        {AsrOutput{.text = "abc", .language = ""}, "asr, 3 chars"},
        {AsrOutput{.text = "abc"}, "asr, 3 chars"},
        {EmbeddingOutput{.vector = std::vector<float>(768)}, "embedding, 768 dims"},
        {LlmOutput{.text = "\xf0\x9f\x99\x82!"}, "llm, 2 chars"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_summary(c.output), c.summary);
}

TEST(ErrorTexts, AdapterAndQueueErrorsReadAsSpecifiedAndClassifyForRetry) {
    const struct {
        AdapterError error;
        std::string text;
        RetryClass retry;
    } cases[] = {
        {AdapterError::executable_missing("/w/ocr"),
         "model executable `/w/ocr` was not found; install it or configure the adapter path", RetryClass::FailNow},
        {AdapterError::executable_not_built("/w/worker"),
         "model executable `/w/worker` was not found: vantorel-model-worker (speech recognition and embeddings) is "
         "not part of this build",
         RetryClass::FailNow},
        {AdapterError::asset_missing("x"), "model asset is missing: x", RetryClass::FailNow},
        {AdapterError::timed_out(300), "model worker timed out after 300s", RetryClass::FailNow},
        {AdapterError::cancelled(), "model job was cancelled", RetryClass::Cancelled},
        {AdapterError::exited_unsuccessfully("boom"), "model worker exited unsuccessfully: boom", RetryClass::Retry},
        {AdapterError::invalid_output("bad"), "model worker returned invalid output: bad", RetryClass::FailNow},
        {AdapterError::io(std::make_error_code(std::errc::broken_pipe)), "model worker I/O failed: Broken pipe",
         RetryClass::Retry},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.retry_class(), c.retry) << c.text;
    }
    EXPECT_EQ(QueueError::missing_adapter(ModelCapability::Llm).text(), "no model adapter is registered for Llm");
    EXPECT_EQ(QueueError::invalid_concurrency(ModelCapability::Asr).text(),
              "model concurrency for Asr must be at least one");
    EXPECT_EQ(QueueError::missing_job("j").text(), "model job `j` does not exist");
    EXPECT_EQ(QueueError::not_retryable("j").text(), "model job `j` is not in a retryable state");
}

TEST(Cancellation, IsSharedByCopiesAndWakesWaitersAlsoWhenSetBeforeTheWait) {
    asio::io_context io;
    Cancellation original;
    const Cancellation copy = original;
    bool woken = false;
    auto waiter = [&]() -> asio::awaitable<void> {
        co_await copy.cancelled();
        woken = true;
    };
    asio::co_spawn(io, waiter(), asio::detached);
    io.poll();
    EXPECT_FALSE(woken);
    original.cancel();
    original.cancel();
    io.run();
    io.restart();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(copy.is_cancelled());
    run_coroutine(io, copy.cancelled());  // completes at once
}

TEST(LlmTokenSink, ASecondInstallClosesTheFirstAndTheGuardLeavesATakenChannelAlone) {
    asio::io_context io;
    LlmTokenSink sink;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto [first_sender, first_receiver] = common::make_bounded_channel<LlmDelta>(kLlmDeltaChannelRoom);
        auto [second_sender, second_receiver] = common::make_bounded_channel<LlmDelta>(kLlmDeltaChannelRoom);
        auto first_guard = sink.install("job", std::move(first_sender));
        auto second_guard = sink.install("job", std::move(second_sender));
        const auto first_end = co_await first_receiver.receive();  // ended at once
        EXPECT_FALSE(first_end.has_value());

        auto taken = sink.take("job");
        EXPECT_TRUE(taken.has_value());
        EXPECT_FALSE(sink.take("job").has_value());
        { auto dropped = std::move(second_guard); }
        LlmDelta partial{.text = "partial", .reasoning = true};
        const bool sent = co_await taken->send(std::move(partial));
        EXPECT_TRUE(sent);
        taken.reset();
        const auto delta = co_await second_receiver.receive();
        EXPECT_TRUE(delta.has_value() && delta->text == "partial" && delta->reasoning);
        const auto second_end = co_await second_receiver.receive();
        EXPECT_FALSE(second_end.has_value());

        // A registration never taken is removed by its guard.
        auto [third_sender, third_receiver] = common::make_bounded_channel<LlmDelta>(1);
        { auto guard = sink.install("never-run", std::move(third_sender)); }
        EXPECT_FALSE(sink.take("never-run").has_value());
        const auto third_end = co_await third_receiver.receive();
        EXPECT_FALSE(third_end.has_value());
    };
    run_coroutine(io, scenario());
}

}  // namespace
}  // namespace vantorel::models
