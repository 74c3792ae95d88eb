// The MLX adapter against a fake worker program (tests/fakes/fake_mlx_worker.cpp) that plays
// a script over real pipes, and the wire codec and output clean-up as tables.
#include "vantorel/test_support/build_paths.hpp"
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/models/mlx_wire.hpp"
#include "vantorel/models/persistent_mlx_adapter.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/run_coroutine.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using test_support::run_coroutine;

const std::filesystem::path kFakeWorker = vantorel::test_support::binary_dir() / "tests" / "fake_mlx_worker";
const std::string kRevision(40, 'a');

TEST(MlxWire, RequestsAreCompactLinesInTheWireOrder) {
    EXPECT_EQ(encode_mlx_load("startup-1", "/m/pack"),
              "{\"kind\":\"load\",\"v\":1,\"request_id\":\"startup-1\",\"model_dir\":\"/m/pack\"}\n");
    const std::vector<ChatMessage> messages = {{"system", "s"}, {"user", " hi "}};
    EXPECT_EQ(
        encode_mlx_generate("job-1", messages, true),
        "{\"kind\":\"generate\",\"v\":1,\"request_id\":\"job-1\",\"messages\":[{\"role\":\"system\",\"content\":\"s\"},"
        "{\"role\":\"user\",\"content\":\" hi \"}],\"images\":[],\"max_tokens\":512,\"use_kv_cache\":true}\n");
    EXPECT_EQ(encode_mlx_cancel("job-1"), "{\"kind\":\"cancel\",\"v\":1,\"request_id\":\"job-1\"}\n");
}

TEST(MlxWire, ResponsesAreReadStrictly) {
    const auto ok = decode_mlx_response(
        R"({"v":1,"kind":"final","request_id":"j","text":"t","runtime":null,"usage":{"output_characters":1}})"
        "\r\n");
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(ok->text, "t");
    EXPECT_EQ(ok->runtime, std::nullopt);
    EXPECT_EQ(decode_mlx_response(R"({"v":2,"kind":"ready","request_id":"x"})")->v, 2u);
    for (const std::string_view refused :
         {R"({"kind":"final","request_id":"j"})", R"({"v":1,"kind":"final"})",
          R"({"v":-1,"kind":"a","request_id":"j"})", R"({"v":1,"kind":3,"request_id":"j"})",
          R"({"v":1,"kind":"a","request_id":"j","text":5})", R"({"v":1,"kind":"a","kind":"b","request_id":"j"})",
          R"({"v":1,"kind":"a","request_id":"j"} x)", "[1]", "loading model weights..."}) {
        EXPECT_FALSE(decode_mlx_response(refused).has_value()) << refused;
    }
}

TEST(MlxWire, FinalTextLosesReasoningBlocksSpecialTokensAndSpace) {
    const struct {
        std::string raw, cleaned;
    } cases[] = {
        {"<think>plan</think>\n\n  Answer.<|im_end|>", "Answer."},
        {"Answer <think>never closed", "Answer"},
        {"a </think> b", "a </think> b"},
        {"<think>x</think>A<think>y</think>B", "AB"},
        {"<|im_start|>x<|endoftext|><|vision_start|><|vision_end|><|image_pad|><|video_pad|>", "x"},
        {"<|im_<|im_end|>end|>", "<|im_end|>"},
        {"\u3000 text \u2003", "text"},
        {"<think>only</think>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_model_output(c.raw), c.cleaned) << c.raw;
}

TEST(MlxConfig, KvCacheIsOffOnlyForZero) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, true}, {"0", false}, {" 0\t", false}, {"00", true},
                 {"false", true}, {"", true},   {"1", true}};
    for (const auto& c : cases) {
        common::Environment::Variables variables;
        if (c.value != nullptr) variables["VANTOREL_MLX_ENABLE_KV_CACHE"] = c.value;
        EXPECT_EQ(mlx_kv_cache_from_environment(common::Environment(variables)), c.on) << (c.value ? c.value : "unset");
    }
}

json send(json response) {
    return json{{"send", std::move(response)}};
}
json delta(const std::string& text) {
    return send({{"kind", "delta"}, {"text", text}});
}
json final_text(const std::string& text) {
    return send({{"kind", "final"}, {"text", text}, {"usage", {{"elapsed_ms", 3}}}});
}

class MlxAdapterTest : public ::testing::Test {
protected:
    // Writes the fake's script; generations play in order across worker processes.
    void script(json generations, std::optional<json> load = std::nullopt) {
        json document{{"generations", std::move(generations)}};
        if (load) document["load"] = *load;
        std::ofstream(script_) << document.dump();
    }

    std::shared_ptr<PersistentMlxAdapter> adapter(PersistentMlxConfig overrides = {}) {
        PersistentMlxConfig config = std::move(overrides);
        if (config.executable.empty()) config.executable = kFakeWorker;
        config.args = {script_.string()};
        if (config.model_dir.empty()) config.model_dir = dir_.path() / "pack";
        config.revision = kRevision;
        config.restart_backoff = 300ms;
        config.clock = [this] { return common::steady_now() + stepped_.load(); };
        config.inherited_env = common::Environment::of_this_process().variables();
        return std::make_shared<PersistentMlxAdapter>(std::move(config), pool_.get_executor());
    }

    // Moves the adapter's clock on, as waiting that long would.
    void step_clock(std::chrono::steady_clock::duration step) { stepped_.store(stepped_.load() + step); }

    struct Outcome {
        AdapterResult result;
        std::vector<std::string> deltas;
    };

    Outcome run(PersistentMlxAdapter& adapter, LlmInput input = {.prompt = "hi"}, Cancellation cancellation = {},
                bool stream = true, std::size_t room = 64) {
        auto task = [&adapter, this](LlmInput input, Cancellation cancellation, bool stream,
                                     std::size_t room) -> asio::awaitable<Outcome> {
            if (!stream) {
                // Awaited apart (co_await_operand.hpp).
                auto result = co_await adapter.execute_streaming("job-1", input, std::nullopt, cancellation);
                co_return Outcome{std::move(result), {}};
            }
            auto [sender, receiver] = common::make_bounded_channel<LlmDelta>(room);
            auto read_all = [cancel_at_delta = cancel_at_delta_](
                                LlmDeltaReceiver receiver) mutable -> asio::awaitable<std::vector<std::string>> {
                std::vector<std::string> seen;
                while (auto delta = co_await receiver.receive()) {
                    seen.push_back(delta->text);
                    if (cancel_at_delta) cancel_at_delta->cancel();
                }
                co_return seen;
            };
            auto [result, deltas] =
                co_await (adapter.execute_streaming("job-1", input, std::move(sender), cancellation) &&
                          read_all(std::move(receiver)));
            co_return Outcome{std::move(result), std::move(deltas)};
        };
        return run_coroutine(io_, task(std::move(input), std::move(cancellation), stream, room));
    }

    // Cancelled when the job streams a delta: the worker is then surely generating, however long
    // its start took.
    std::optional<Cancellation> cancel_at_delta_;

    std::vector<json> requests() const {
        std::vector<json> lines;
        std::ifstream in(script_.string() + ".requests");
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    static std::string text_of(const AdapterResult& result) {
        if (!result) return "error: " + result.error().text();
        return std::get<LlmOutput>(*result).text;
    }

    std::atomic<std::chrono::steady_clock::duration> stepped_{};
    test_support::TempDir dir_;
    std::filesystem::path script_ = dir_.path() / "script.json";
    asio::io_context io_;
    asio::thread_pool pool_{1};
};

TEST_F(MlxAdapterTest, LoadsOnceStreamsDeltasAndReturnsTheCleanedFinal) {
    script(json::array({json::array({delta("<think>"), delta(""), delta("Hel"), delta("lo"),
                                     final_text("<think>x</think>\n Hello <|im_end|>")}),
                        json::array({final_text("again")})}));
    auto mlx = adapter();
    EXPECT_EQ(mlx->health(), MlxWorkerHealth{});
    const auto first = run(*mlx, LlmInput{.prompt = "  what?  ", .system = "   "});
    EXPECT_EQ(text_of(first.result), "Hello");
    EXPECT_EQ(first.deltas, (std::vector<std::string>{"<think>", "Hel", "lo"}));
    const auto health = mlx->health();
    EXPECT_EQ(health.state, PackState::Ready);
    EXPECT_TRUE(health.pid.has_value());
    EXPECT_EQ(health.runtime, "fake-runtime 1");

    EXPECT_EQ(text_of(run(*mlx, LlmInput{.prompt = "p", .system = "sys"}, {}, false).result), "again");
    EXPECT_EQ(mlx->health().pid, health.pid);

    const auto lines = requests();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(
        lines[0],
        (json{
            {"kind", "load"}, {"v", 1}, {"request_id", "startup-1"}, {"model_dir", (dir_.path() / "pack").string()}}));
    EXPECT_EQ(lines[1]["messages"], json::parse(R"([{"role":"user","content":"  what?  "}])"));
    EXPECT_EQ(lines[1]["images"], json::array());
    EXPECT_EQ(lines[1]["max_tokens"], 512);
    EXPECT_EQ(lines[1]["request_id"], "job-1");
    EXPECT_EQ(lines[2]["messages"],
              json::parse(R"([{"role":"system","content":"sys"},{"role":"user","content":"p"}])"));

    run_coroutine(io_, mlx->shutdown());
    EXPECT_EQ(mlx->health(), MlxWorkerHealth{});
}

TEST_F(MlxAdapterTest, AWorkerOutOfStepIsKilledAndRestartedAfterTheBackoff) {
    script(json::array({json::array({json{{"raw", "loading weights " + std::string(300, '.')}}, final_text("late")}),
                        json::array({send({{"kind", "final"}, {"text", "x"}, {"request_id", "other"}})}),
                        json::array({final_text("fresh")})}));
    auto mlx = adapter();
    const auto stray = run(*mlx);
    ASSERT_FALSE(stray.result.has_value());
    EXPECT_EQ(stray.result.error().kind(), AdapterError::Kind::InvalidOutput);
    const std::string text = stray.result.error().text();
    EXPECT_NE(text.find("MLX worker wrote non-protocol stdout: "), std::string::npos);
    EXPECT_TRUE(text.ends_with("line=loading weights " + std::string(200 - 16, '.'))) << text;
    // Not retried without the cache: the worker was out of step, and it is gone.
    EXPECT_EQ(mlx->health().state, PackState::Failed);
    EXPECT_EQ(mlx->health().last_error, text);

    const auto waiting = run(*mlx);
    EXPECT_EQ(text_of(waiting.result),
              "error: model worker exited unsuccessfully: MLX worker restart is waiting for backoff");
    // Past the 300 ms back-off, each time.
    step_clock(350ms);
    const auto wrong_id = run(*mlx);
    EXPECT_EQ(text_of(wrong_id.result),
              "error: model worker returned invalid output: MLX worker response id `other` did not match `job-1`");
    step_clock(350ms);
    EXPECT_EQ(text_of(run(*mlx).result), "fresh");

    std::vector<std::string> loads;
    for (const auto& line : requests()) {
        if (line["kind"] == "load") loads.push_back(line["request_id"]);
    }
    EXPECT_EQ(loads, (std::vector<std::string>{"startup-1", "startup-2", "startup-3"}));
}

TEST_F(MlxAdapterTest, ACleanFailureIsRetriedOnceWithoutTheCache) {
    script(json::array({json::array({send({{"kind", "error"}, {"error", "cache mismatch"}})}),
                        json::array({final_text("second")}), json::array({final_text("<think>only</think>")}),
                        json::array({final_text("  ")}), json::array({delta("part"), send({{"kind", "error"}})})}));
    auto mlx = adapter();
    const auto retried = run(*mlx);
    EXPECT_EQ(text_of(retried.result), "second");
    EXPECT_TRUE(retried.deltas.empty());

    // Empty twice: the worker answered cleanly both times and is kept.
    const auto empty = run(*mlx);
    EXPECT_EQ(text_of(empty.result), "error: model worker returned invalid output: MLX worker returned empty text");
    EXPECT_EQ(mlx->health().state, PackState::Ready);

    // A failure after a delta is not retried; an error line fails the worker.
    const auto streamed = run(*mlx);
    EXPECT_EQ(text_of(streamed.result), "error: model worker exited unsuccessfully: MLX generation failed");
    EXPECT_EQ(streamed.deltas, (std::vector<std::string>{"part"}));
    EXPECT_EQ(mlx->health().state, PackState::Failed);

    std::vector<bool> caches;
    for (const auto& line : requests()) {
        if (line["kind"] == "generate") caches.push_back(line["use_kv_cache"]);
    }
    EXPECT_EQ(caches, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(MlxAdapterTest, CancellationIsExchangedWithTheWorker) {
    script(json::array(
        {json::array({delta("a"), json{{"await", "cancel"}}, send({{"kind", "cancelled"}})}),
         json::array({final_text("kept")}),
         json::array({delta("b"), json{{"await", "cancel"}}, delta("late"), send({{"kind", "cancelled"}})})}));
    auto mlx = adapter();
    Cancellation first;
    cancel_at_delta_ = first;
    const auto confirmed = run(*mlx, {.prompt = "hi"}, first);
    cancel_at_delta_.reset();
    ASSERT_FALSE(confirmed.result.has_value());
    EXPECT_EQ(confirmed.result.error().kind(), AdapterError::Kind::Cancelled);
    // The worker confirmed and stays, and the health does not claim it is still busy.
    EXPECT_EQ(mlx->health().state, PackState::Ready);
    EXPECT_EQ(text_of(run(*mlx).result), "kept");

    Cancellation second;
    cancel_at_delta_ = second;
    const auto late = run(*mlx, {.prompt = "hi"}, second);
    cancel_at_delta_.reset();
    EXPECT_EQ(text_of(late.result),
              "error: model worker exited unsuccessfully: MLX worker did not acknowledge cancellation");
    EXPECT_EQ(mlx->health().state, PackState::Failed);

    const auto lines = requests();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const json& line) { return line["kind"] == "load"; }), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const json& line) { return line["kind"] == "cancel"; }), 2);
}

TEST_F(MlxAdapterTest, AStalledListenerDoesNotHoldTheJobPastItsCancellation) {
    script(
        json::array({json::array({delta("1"), delta("2"), json{{"await", "cancel"}}, send({{"kind", "cancelled"}})})}));
    auto mlx = adapter();
    Cancellation cancellation;
    // Cancelled once the worker has been asked to generate and sleeps waiting for the cancel: both
    // deltas are then written, one more than the room holds.
    std::thread canceller([&, cancellation]() mutable {
        (void)test_support::eventually(
            [&] {
                std::ifstream in(script_.string() + ".requests");
                const std::string asked{std::istreambuf_iterator<char>(in), {}};
                const auto pid = mlx->health().pid;
                if (!pid || asked.find(R"("kind":"generate")") == std::string::npos) return false;
                const auto stat = test_support::read_proc_stat(static_cast<pid_t>(*pid));
                return stat && stat->state == 'S';
            },
            60s);
        cancellation.cancel();
    });
    auto task = [&mlx, cancellation]() -> asio::awaitable<AdapterResult> {
        // Room for one delta, and nobody reads.
        auto [sender, receiver] = common::make_bounded_channel<LlmDelta>(1);
        LlmInput input{.prompt = "p"};
        co_return co_await mlx->execute_streaming("job-1", std::move(input), std::move(sender), cancellation);
    };
    const auto result = run_coroutine(io_, task());
    canceller.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AdapterError::Kind::Cancelled);
}

TEST_F(MlxAdapterTest, AWorkerThatExitedBetweenJobsIsNoticedAndReplaced) {
    script(json::array({json::array({final_text("one"), json{{"exit", 0}}}), json::array({final_text("two")})}));
    auto mlx = adapter();
    EXPECT_EQ(text_of(run(*mlx).result), "one");
    // The worker has gone (its exit not yet collected), so the next job finds it gone.
    const auto pid = mlx->health().pid;
    ASSERT_TRUE(pid);
    EXPECT_TRUE(test_support::eventually([&] {
        const auto stat = test_support::read_proc_stat(static_cast<pid_t>(*pid));
        return !stat || stat->state == 'Z';
    }));
    EXPECT_EQ(text_of(run(*mlx).result), "two");
    const auto lines = requests();
    EXPECT_EQ(lines.back()["kind"], "generate");
    EXPECT_EQ(lines[lines.size() - 2]["request_id"], "startup-2");
}

TEST_F(MlxAdapterTest, GenerationTimeOutKillsTheWorker) {
    script(json::array({json::array({json{{"sleep_ms", 3000}}, final_text("too late")})}));
    auto mlx = adapter(PersistentMlxConfig{.request_timeout = 400ms});
    const auto result = run(*mlx);
    EXPECT_EQ(text_of(result.result), "error: model worker timed out after 0s");
    EXPECT_EQ(mlx->health().state, PackState::Failed);
    EXPECT_EQ(mlx->health().last_error, "model worker timed out after 0s");
}

TEST_F(MlxAdapterTest, FailedStartsKeepNothingRunningAndBackOff) {
    std::filesystem::create_directories(dir_.path() / "pack");
    std::ofstream(dir_.path() / "pack" / ".vantorel-ready.json") << json{{"revision", kRevision}}.dump();
    auto missing =
        adapter(PersistentMlxConfig{.executable = dir_.path() / "no-such-worker",
                                    .verify_files = [](const std::filesystem::path&) -> PackResult<> { return {}; }});
    EXPECT_EQ(run(*missing).result.error().kind(), AdapterError::Kind::ExecutableMissing);
    // The pack passed its check, yet no worker runs: the health must not stay "verifying".
    EXPECT_EQ(missing->health().state, PackState::Failed);

    script(json::array(), json::array({send({{"kind", "error"}, {"error", "weights are corrupt"}})}));
    auto refusing = adapter();
    EXPECT_EQ(text_of(run(*refusing).result), "error: model worker exited unsuccessfully: weights are corrupt");
    EXPECT_EQ(refusing->health().state, PackState::Failed);
    EXPECT_EQ(text_of(run(*refusing).result),
              "error: model worker exited unsuccessfully: MLX worker restart is waiting for backoff");
}

TEST_F(MlxAdapterTest, ThePackIsCheckedBeforeAStartAndNotHashedAgainWhileUnchanged) {
    script(json::array({json::array({final_text("ok")})}));
    const auto pack = dir_.path() / "pack";
    std::filesystem::create_directories(pack);
    std::ofstream(pack / "weights.safetensors") << "weights";
    int checks = 0;
    bool pack_good = false;
    PersistentMlxConfig config{.verify_files = [&checks, &pack_good](const std::filesystem::path&) -> PackResult<> {
        ++checks;
        if (pack_good) return {};
        return common::failure(PackErrorKind::Unusable,
                               "weights.safetensors failed SHA-256 verification (expected aa, got bb)");
    }};
    auto mlx = adapter(config);
    EXPECT_EQ(text_of(run(*mlx).result),
              "error: model asset is missing: " + (pack.string() + " is not ready: No such file or directory"));

    std::ofstream(pack / ".vantorel-ready.json") << "{\"revision\":5}";
    EXPECT_EQ(text_of(run(*mlx).result), "error: model asset is missing: model revision does not match " + kRevision);
    std::ofstream(pack / ".vantorel-ready.json", std::ios::trunc) << "{not json";
    EXPECT_TRUE(text_of(run(*mlx).result).starts_with("error: model asset is missing: ready marker is invalid: "));
    EXPECT_EQ(checks, 0);

    std::ofstream(pack / ".vantorel-ready.json", std::ios::trunc)
        << json{{"revision", kRevision}, {"verified", true}}.dump();
    const std::string bad =
        "error: model asset is missing: weights.safetensors failed SHA-256 verification (expected aa, got bb)";
    EXPECT_EQ(text_of(run(*mlx).result), bad);
    EXPECT_EQ(text_of(run(*mlx).result), bad);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(mlx->health().state, PackState::Failed);

    pack_good = true;
    std::ofstream(pack / "weights.safetensors", std::ios::trunc) << "repaired weights";
    EXPECT_EQ(text_of(run(*mlx).result), "ok");
    EXPECT_EQ(checks, 2);
}

TEST_F(MlxAdapterTest, ShutdownWaitsForTheRunningJob) {
    script(json::array({json::array({json{{"sleep_ms", 300}}, final_text("finished")})}));
    auto mlx = adapter();
    auto task = [&mlx]() -> asio::awaitable<std::string> {
        auto stop_soon = [&mlx]() -> asio::awaitable<MlxWorkerHealth> {
            asio::steady_timer tick(co_await asio::this_coro::executor, 100ms);
            co_await tick.async_wait(asio::use_awaitable);
            co_await mlx->shutdown();
            co_return mlx->health();
        };
        LlmInput input{.prompt = "p"};
        auto [job, stopped] =
            co_await (mlx->execute_streaming("job-1", std::move(input), std::nullopt, {}) && stop_soon());
        co_return job ? std::get<LlmOutput>(*job).text : job.error().text();
    };
    EXPECT_EQ(run_coroutine(io_, task()), "finished");
    EXPECT_EQ(mlx->health(), MlxWorkerHealth{});
}

}  // namespace
}  // namespace vantorel::models
