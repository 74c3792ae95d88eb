// The worker process adapter against fake workers: small shell scripts written at test time
// that speak the real wire over real pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/thread_pool.hpp>

#include "vantorel/models/process_adapter.hpp"
#include "vantorel/test_support/run_coroutine.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

using test_support::run_coroutine;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class ProcessAdapterTest : public ::testing::Test {
protected:
    ProcessAdapterTest() {
        still_ = dir_.path() / "still.jpg";
        std::ofstream(still_) << "jpeg";
        // The reactor's own descriptors exist before any count is taken.
        asio::posix::stream_descriptor warm_up(io_, ::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    // A worker that reads its whole request into request.json and then runs `body`.
    std::filesystem::path worker(const std::string& body) {
        const auto path = dir_.path() / ("worker-" + std::to_string(++workers_) + ".sh");
        std::ofstream(path) << "#!/bin/sh\ncat > '" << (dir_.path() / "request.json").string() << "'\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    ProcessAdapter adapter(std::filesystem::path program, ModelCapability capability = ModelCapability::Ocr,
                           std::chrono::nanoseconds timeout = kWorkerTimeout) {
        return ProcessAdapter(ProcessAdapterConfig{.name = "vision-ocr",
                                                   .executable = std::move(program),
                                                   .timeout = timeout,
                                                   .inherited_env = common::Environment::of_this_process().variables(),
                                                   .capability = capability},
                              pool_.get_executor());
    }

    AdapterResult run(ProcessAdapter& adapter, ModelInput input, Cancellation cancellation = {}) {
        return run_coroutine(io_, adapter.execute("job-1", std::move(input), std::move(cancellation)));
    }

    ModelInput ocr_input() const { return OcrInput{.image_path = still_}; }
    std::filesystem::path pid_file() const { return dir_.path() / "worker.pid"; }

    test_support::TempDir dir_;
    asio::io_context io_;
    asio::thread_pool pool_{1};
    std::filesystem::path still_;
    int workers_ = 0;
};

TEST_F(ProcessAdapterTest, WritesTheRequestAndReturnsTheWorkersOutput) {
    auto ocr = adapter(worker(
        R"(printf '{"output":{"type":"ocr","text":"Hi","regions":[{"text":"Hi","confidence":0.5,"x":0,"y":0,"width":1,"height":1}]},"protocol_version":1}\n')"));
    const auto result = run(ocr, ocr_input());
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(std::get<OcrOutput>(*result).text, "Hi");
    EXPECT_EQ(std::get<OcrOutput>(*result).regions.size(), 1U);
    EXPECT_EQ(read_file(dir_.path() / "request.json"),
              R"({"protocol_version":1,"job_id":"job-1","capability":"ocr","input":{"type":"ocr","image_path":")" +
                  still_.string() + "\"}}\n");
}

TEST_F(ProcessAdapterTest, MapsEveryWorkerAnswerToTheRightError) {
    // 57 bytes of response, then 16777160 bytes of whitespace and junk.
    const std::string big = "head -c 16777151 /dev/zero | tr '\\0' ' '";
    const struct {
        std::string body;
        AdapterError::Kind kind;
        std::string text;
    } cases[] = {
        {"echo boom >&2; exit 1", AdapterError::Kind::ExitedUnsuccessfully,
         "model worker exited unsuccessfully: boom\n"},
        {"kill -9 $$", AdapterError::Kind::ExitedUnsuccessfully, "model worker exited unsuccessfully: "},
        {R"(printf '{"protocol_version":2}')", AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: worker protocol version 2 is unsupported"},
        {R"(printf '{"protocol_version":1}')", AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: worker returned neither output nor error"},
        {R"(printf '{"protocol_version":1,"error":"model file gone"}')", AdapterError::Kind::AssetMissing,
         "model asset is missing: model file gone"},
        {R"(printf '{"protocol_version":1,"error":"busy","retryable":true,"output":{"type":"ocr","text":"x"}}')",
         AdapterError::Kind::ExitedUnsuccessfully, "model worker exited unsuccessfully: busy"},
        {R"(printf '{"protocol_version":1,"output":{"type":"asr","text":"x"}}')", AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: worker returned Asr output for Ocr request"},
        {R"(printf '{"protocol_version":1,"output":{"type":"ocr","text":"x"}} {}')", AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: trailing characters at line 1 column 59; stdout was: "
         R"({"protocol_version":1,"output":{"type":"ocr","text":"x"}} {})"},
        {R"(printf '{"protocol_version":1,"protocol_version":1}')", AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: duplicate field `protocol_version`"},
        {R"(printf '{"protocol_version":1,"output":{"type":"ocr","text":"x"}}'; )" + big + "; printf '        ~'",
         AdapterError::Kind::InvalidOutput,
         "model worker returned invalid output: worker output was 16777217 bytes, exceeding the 16777216 byte limit"},
    };
    for (const auto& c : cases) {
        auto ocr = adapter(worker(c.body));
        const auto result = run(ocr, ocr_input());
        ASSERT_FALSE(result.has_value()) << c.body;
        EXPECT_EQ(result.error().kind(), c.kind) << c.body;
        EXPECT_TRUE(result.error().text().starts_with(c.text)) << c.body << "\n" << result.error().text();
    }
}

TEST_F(ProcessAdapterTest, AcceptsAnOutputOfExactlyTheLimitWithTrailingWhitespace) {
    // 67 bytes of response, padded with spaces to exactly 16 MiB.
    auto embedding = adapter(worker(R"(printf '{"protocol_version":1,"output":{"type":"embedding","vector":[0.5]}}'; )"
                                    "head -c 16777149 /dev/zero | tr '\\0' ' '"),
                             ModelCapability::Embedding);
    const auto result = run(embedding, EmbeddingInput{.text = "t"});
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(std::get<EmbeddingOutput>(*result).vector, std::vector<float>{0.5F});
}

// A worker that floods its standard error: the error quotes its start, and the daemon's own
// standard error gets a bounded copy.
TEST_F(ProcessAdapterTest, AFloodOfWorkerStderrIsCopiedInBoundedLines) {
    auto ocr = adapter(worker("head -c 102400 /dev/zero | tr '\\0' x >&2; exit 1"));
    ::testing::internal::CaptureStderr();
    const auto result = run(ocr, ocr_input());
    const std::string copied = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "model worker exited unsuccessfully: " + std::string(4096, 'x'));
    EXPECT_EQ(copied, std::string(4096, 'x') + " […]\n[36864 more bytes of worker stderr not shown]\n");
}

TEST_F(ProcessAdapterTest, ChecksTheInputBeforeStartingAnything) {
    auto ocr = adapter(worker("echo started > '" + (dir_.path() / "started").string() + "'"));
    const auto missing = run(ocr, OcrInput{.image_path = dir_.path() / "gone.jpg"});
    EXPECT_EQ(missing.error().text(),
              "model asset is missing: input file `" + (dir_.path() / "gone.jpg").string() + "` does not exist");
    const auto directory = run(ocr, OcrInput{.image_path = dir_.path()});
    EXPECT_EQ(directory.error().text(), "model asset is missing: input `" + dir_.path().string() + "` is not a file");
    const auto wrong = run(ocr, AsrInput{.audio_path = still_});
    EXPECT_EQ(wrong.error().text(), "model worker returned invalid output: adapter `vision-ocr` handles Ocr, not Asr");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "started"));

    auto absent = adapter(dir_.path() / "no-such-worker");
    const auto not_found = run(absent, ocr_input());
    EXPECT_EQ(not_found.error().kind(), AdapterError::Kind::ExecutableMissing);
    EXPECT_NE(not_found.error().text().find((dir_.path() / "no-such-worker").string()), std::string::npos);
}

// Workers that ignore SIGTERM, or close their output early and keep running, are killed when
// the time-out runs out and reaped before the attempt ends; nothing of them stays open.
TEST_F(ProcessAdapterTest, AWorkerPastItsTimeOutIsKilledAndReaped) {
    const std::string record_pid = "echo $$ > '" + pid_file().string() + "'; trap '' TERM; ";
    for (const std::string& rest :
         {std::string("while :; do sleep 1; done"), std::string("exec >&- 2>&-; while :; do sleep 1; done")}) {
        const auto before = open_descriptors();
        auto ocr = adapter(worker(record_pid + rest), ModelCapability::Ocr, std::chrono::seconds(1));
        const auto result = run(ocr, ocr_input());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "model worker timed out after 1s");
        const pid_t pid = std::stoi(read_file(pid_file()));
        EXPECT_NE(::kill(pid, 0), 0);  // a zombie would still answer
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(ProcessAdapterTest, CancellingTheJobKillsTheWorker) {
    auto ocr = adapter(worker("echo $$ > '" + pid_file().string() + "'; while :; do sleep 1; done"));
    Cancellation cancellation;
    // Cancel once the worker has said who it is.
    std::thread canceller([&] {
        while (!std::filesystem::exists(pid_file()) || read_file(pid_file()).empty()) std::this_thread::yield();
        cancellation.cancel();
    });
    const auto result = run(ocr, ocr_input(), cancellation);
    canceller.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AdapterError::Kind::Cancelled);
    EXPECT_NE(::kill(std::stoi(read_file(pid_file())), 0), 0);
}

TEST(LocalProcessAdapters, AreTheThreeWorkersOfTheDaemon) {
    asio::thread_pool pool(1);
    const auto adapters = local_process_adapters({.native_model_worker = "/w/ocr", .model_worker = "/w/model"},
                                                 pool.get_executor(), common::Environment());
    ASSERT_EQ(adapters.size(), 3U);
    const struct {
        std::string_view name;
        ModelCapability capability;
        std::string_view program;
    } expected[] = {{"vision-ocr", ModelCapability::Ocr, "/w/ocr"},
                    {"qwen3-asr", ModelCapability::Asr, "/w/model"},
                    {"llama-embedding", ModelCapability::Embedding, "/w/model"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& config = static_cast<const ProcessAdapter&>(*adapters[i]).config();
        EXPECT_EQ(adapters[i]->name(), expected[i].name);
        EXPECT_EQ(adapters[i]->capability(), expected[i].capability);
        EXPECT_EQ(config.executable, expected[i].program);
        EXPECT_EQ(config.timeout, std::chrono::seconds(300));
        EXPECT_EQ(config.max_output_bytes, 16777216U);
        EXPECT_TRUE(config.args.empty() && config.env.empty() && !config.working_dir);
    }
}

}  // namespace
}  // namespace vantorel::models
