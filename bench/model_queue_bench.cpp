// Model execution overheads, each beside the baseline it is compared with in the same run:
// - one job through the queue (submit, then wait until done) with an in-process adapter,
//   against awaiting the same adapter call directly;
// - one run of a trivial one-shot worker through the worker process adapter, against a bare
//   posix_spawn and waitpid of the same program.
// The ratios are printed after the table.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "vantorel/models/model_queue.hpp"
#include "vantorel/models/process_adapter.hpp"
#include "vantorel/test_support/run_coroutine.hpp"
#include "vantorel/test_support/temp_dir.hpp"

extern char** environ;

namespace {

using namespace vantorel::models;
using vantorel::test_support::run_coroutine;

class InstantAdapter final : public ModelAdapter {
public:
    [[nodiscard]] ModelCapability capability() const override { return ModelCapability::Embedding; }
    [[nodiscard]] std::string_view name() const override { return "instant"; }
    asio::awaitable<AdapterResult> execute(std::string, ModelInput, Cancellation) override {
        co_return ModelOutput(EmbeddingOutput{.vector = {0.5F}});
    }
};

void BM_QueueJob(benchmark::State& state) {
    asio::io_context io;
    auto queue = ModelQueue::create(io.get_executor(), {std::make_shared<InstantAdapter>()});
    for (auto _ : state) {
        auto id = queue->submit(EmbeddingInput{.text = "t"});
        auto done = run_coroutine(io, queue->wait(*id));
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_QueueJob);

void BM_DirectAdapterCall(benchmark::State& state) {
    asio::io_context io;
    InstantAdapter adapter;
    for (auto _ : state) {
        auto result = run_coroutine(io, adapter.execute("job", EmbeddingInput{.text = "t"}, Cancellation()));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DirectAdapterCall);

// A worker that takes its request and answers at once.
std::filesystem::path trivial_worker(const std::filesystem::path& dir) {
    const auto path = dir / "worker.sh";
    std::ofstream(path) << "#!/bin/sh\ncat >/dev/null\n"
                           "printf '{\"protocol_version\":1,\"output\":{\"type\":\"embedding\",\"vector\":[0.5]}}'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

void BM_WorkerRun(benchmark::State& state) {
    vantorel::test_support::TempDir dir;
    asio::io_context io;
    asio::thread_pool pool(1);
    ProcessAdapter adapter(
        ProcessAdapterConfig{.name = "bench",
                             .executable = trivial_worker(dir.path()),
                             .inherited_env = vantorel::common::Environment::of_this_process().variables(),
                             .capability = ModelCapability::Embedding},
        pool.get_executor());
    for (auto _ : state) {
        auto result = run_coroutine(io, adapter.execute("job", EmbeddingInput{.text = "t"}, Cancellation()));
        if (!result) state.SkipWithError(result.error().text().c_str());
    }
}
BENCHMARK(BM_WorkerRun)->Unit(benchmark::kMillisecond);

void BM_BareSpawnAndWait(benchmark::State& state) {
    vantorel::test_support::TempDir dir;
    const std::string program = trivial_worker(dir.path()).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {}
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_BareSpawnAndWait)->Unit(benchmark::kMillisecond);

// Prints the table as usual and keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / unit_per_second(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratio(const std::string& measured, const std::string& baseline) const {
        const auto m = seconds_.find(measured);
        const auto b = seconds_.find(baseline);
        if (m == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
        std::printf("ratio %s / %s: %.2f (%.1f us vs %.1f us per job)\n", measured.c_str(), baseline.c_str(),
                    m->second / b->second, m->second * 1e6, b->second * 1e6);
    }

private:
    static double unit_per_second(const Run& run) {
        switch (run.time_unit) {
            case benchmark::kNanosecond:
                return 1e9;
            case benchmark::kMicrosecond:
                return 1e6;
            case benchmark::kMillisecond:
                return 1e3;
            default:
                return 1;
        }
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The queue logs one line per finished job on standard error; the table goes to standard output.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("BM_QueueJob", "BM_DirectAdapterCall");
    reporter.print_ratio("BM_WorkerRun", "BM_BareSpawnAndWait");
    benchmark::Shutdown();
    return 0;
}
