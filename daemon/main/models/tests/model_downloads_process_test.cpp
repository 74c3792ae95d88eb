// Model-pack downloads through the real vantoreld socket against the fake hub: a queue of two
// packs end to end, pause and resume, dropping the running or the paused pack (or the one the
// worker is just taking), cancelling everything, resuming a transfer after the daemon was killed,
// and the packs this build cannot run refused before any byte. The catalogue's overrides point
// the speech and embedding packs at small repositories of the fake hub; a fake
// vantorel-model-worker makes them runnable.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_hub.hpp"
#include "vantorel/test_support/fake_model_worker.hpp"
#include "vantorel/test_support/files.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::DaemonProcess;
using test_support::FakeHub;
using test_support::FileBehaviour;
using test_support::read_file;

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 11) % 26);
    return text;
}

class ModelDownloadsProcessTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        hub_.add_file("o/speech", "main", "vocab.json", {.content = R"({"a": 0, "b": 1, "ab": 2})", .lfs = false});
        hub_.add_file("o/speech", "main", "merges.txt", {.content = "a b\n", .lfs = false});
        hub_.add_file("o/speech", "main", "tokenizer_config.json", {.content = "{}", .lfs = false});
        hub_.add_file("o/speech", "main", "model.safetensors", {.content = pattern(150000)});
        hub_.add_file("o/embed", "main", "e.gguf", {.content = embedding_});
    }

    // `model_worker` names the speech and embedding worker the daemon finds (none: no such file).
    DaemonProcess::Options options(const fs::path& model_worker) const {
        return {.environment = {{"VANTOREL_MODEL_DIR", models_dir().string()},
                                {"HF_ENDPOINT", hub_.endpoint()},
                                {"VANTOREL_ASR_REPOSITORY", "o/speech"},
                                {"VANTOREL_EMBEDDING_REPOSITORY", "o/embed"},
                                {"VANTOREL_EMBEDDING_FILE", "e.gguf"},
                                {"VANTOREL_MODEL_WORKER", model_worker.string()}}};
    }
    DaemonProcess::Options options() const { return options(worker_.program()); }
    std::unique_ptr<DaemonProcess> start() { return start(options()); }
    std::unique_ptr<DaemonProcess> start(const DaemonProcess::Options& options) {
        auto daemon = std::make_unique<DaemonProcess>(socket_path(), data_dir(), options);
        EXPECT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        return daemon;
    }
    fs::path models_dir() const { return root_.path() / "models"; }
    fs::path embedding_path() const { return models_dir() / "nomic-embed-text-v1.5.Q4_K_M.gguf"; }

    static json call(DaemonProcess& daemon, const std::string& line) {
        auto reply = daemon.connect().call(line);
        EXPECT_EQ(reply["ok"], true) << line << " -> " << reply;
        return reply["data"];
    }
    static json pack_of(const json& library, std::string_view id) {
        for (const auto& pack : library["packs"]) {
            if (pack["id"] == id) return pack;
        }
        return {};
    }
    // Polls the library until `done` holds (at most 30 s).
    template <class Done>
    static json wait_for(DaemonProcess& daemon, Done done) {
        json library;
        const bool reached = test_support::eventually(
            [&] {
                library = call(daemon, R"({"type":"models_status"})");
                return done(library);
            },
            std::chrono::seconds(30));
        if (!reached) ADD_FAILURE() << "the library never reached the expected state: " << library;
        return library;
    }
    static bool both_ready(const json& library) {
        return !library.contains("download") && pack_of(library, "asr")["state"] == "ready" &&
               pack_of(library, "embedding")["state"] == "ready";
    }

    FakeHub hub_;
    const test_support::FakeModelWorker worker_{root_.path() / "worker"};
    const std::string embedding_ = pattern(400000);
};

TEST_F(ModelDownloadsProcessTest, QueueOfTwoPacksEndToEnd) {
    auto daemon = start();
    const auto both = daemon->connect().call(R"({"type":"download_models","pack_id":"asr","pack_ids":["asr"]})");
    EXPECT_EQ(both["error"], "provide either `pack_id` or `pack_ids`, not both");
    const auto unknown = daemon->connect().call(R"({"type":"download_models","pack_ids":["asr","vision"]})");
    EXPECT_EQ(unknown["error"], "unknown model pack `vision`");

    const auto started = call(*daemon, R"({"type":"download_models","pack_ids":["asr","embedding","asr"]})");
    ASSERT_TRUE(started.contains("download")) << started;
    EXPECT_EQ(started["download"]["pack_id"], "asr");
    EXPECT_EQ(started["download"]["queued_pack_ids"], json({"embedding"}));

    const auto finished = wait_for(*daemon, both_ready);
    EXPECT_EQ(read_file(embedding_path()), embedding_);
    EXPECT_TRUE(fs::exists(models_dir() / "Qwen3-ASR-1.7B" / "tokenizer.json"));
    EXPECT_EQ(pack_of(finished, "embedding")["bytes"], embedding_.size());

    // Asking again for present packs starts nothing.
    EXPECT_FALSE(call(*daemon, R"({"type":"download_models","pack_ids":["asr","embedding"]})").contains("download"));
    const auto removed = call(*daemon, R"({"type":"remove_model","pack_id":"embedding"})");
    EXPECT_EQ(pack_of(removed, "embedding")["state"], "not_downloaded");
    EXPECT_FALSE(fs::exists(embedding_path()));
    EXPECT_EQ(daemon->connect().call(R"({"type":"remove_model","pack_id":"nope"})")["error"],
              "unknown model pack `nope`");
}

TEST_F(ModelDownloadsProcessTest, PauseThenResumeContinuesFromTheBytesOnDisk) {
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::StallHalfway);
    auto daemon = start();
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding","asr"]})");
    ASSERT_TRUE(hub_.wait_for_stall());
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::Normal);
    // The hub has sent half the file, but on a busy machine the download may not have written
    // any of it yet: pause once bytes are on disk, as they are what a resume continues from.
    const fs::path partial(embedding_path().string() + ".partial");
    ASSERT_TRUE(test_support::eventually(
        [&] {
            std::error_code error;
            return fs::file_size(partial, error) > 0 && !error;
        },
        std::chrono::seconds(30)))
        << "no byte of the file reached the disk";

    const auto paused = call(*daemon, R"({"type":"pause_model_downloads"})");
    EXPECT_EQ(paused["download"]["state"], "paused");
    EXPECT_EQ(paused["download"]["pack_id"], "embedding");
    EXPECT_EQ(paused["download"]["queued_pack_ids"], json({"asr"}));
    EXPECT_EQ(pack_of(paused, "embedding")["state"], "paused");
    hub_.release_stall();
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);

    const auto resumed = call(*daemon, R"({"type":"resume_model_downloads"})");
    EXPECT_NE(resumed["download"]["state"], "paused");
    wait_for(*daemon, both_ready);
    EXPECT_EQ(read_file(embedding_path()), embedding_);
    EXPECT_EQ(hub_.file_requests("e.gguf").back().range, "bytes=" + std::to_string(kept) + "-");
}

TEST_F(ModelDownloadsProcessTest, DroppingTheRunningPackMovesOnAndCancelAllStops) {
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::StallHalfway);
    auto daemon = start();
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding","asr"]})");
    ASSERT_TRUE(hub_.wait_for_stall());
    call(*daemon, R"({"type":"cancel_model_download","pack_id":"embedding"})");
    hub_.release_stall();
    const auto after_drop = wait_for(*daemon, [](const json& library) {
        return !library.contains("download") && pack_of(library, "asr")["state"] == "ready";
    });
    EXPECT_EQ(pack_of(after_drop, "embedding")["state"], "not_downloaded");
    EXPECT_FALSE(fs::exists(fs::path(embedding_path().string() + ".partial")));

    // A failing file fails the queue and shows on its pack.
    call(*daemon, R"({"type":"remove_model","pack_id":"asr"})");
    hub_.set_behaviour("o/speech", "main", "model.safetensors", FileBehaviour::FixedStatus, 503);
    call(*daemon, R"({"type":"download_models","pack_ids":["asr"]})");
    const auto failure = wait_for(*daemon, [](const json& library) {
        return library.contains("download") && library["download"]["state"] == "failed";
    });
    EXPECT_EQ(failure["download"]["error"],
              "download `o/speech/model.safetensors` failed: HTTP 503 Service Unavailable");
    EXPECT_EQ(pack_of(failure, "asr")["state"], "failed");

    // Cancelling everything deletes what the running and the queued packs have on disk.
    hub_.set_behaviour("o/speech", "main", "model.safetensors", FileBehaviour::Normal);
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::StallHalfway);
    const auto restarted = call(*daemon, R"({"type":"download_models","pack_ids":["embedding","asr"]})");
    EXPECT_EQ(restarted["download"]["pack_id"], "embedding");
    ASSERT_TRUE(hub_.wait_for_stall());
    const auto cancelled = call(*daemon, R"({"type":"cancel_model_downloads"})");
    hub_.release_stall();
    EXPECT_FALSE(cancelled.contains("download")) << cancelled;
    EXPECT_FALSE(fs::exists(fs::path(embedding_path().string() + ".partial")));
    EXPECT_FALSE(fs::exists(models_dir() / "Qwen3-ASR-1.7B"));
}

// Cancelling the paused pack answers with a library that no longer lists it, with its files gone:
// alone it leaves no download behind; with a pack queued behind it, that pack goes on.
TEST_F(ModelDownloadsProcessTest, CancellingThePausedPackDropsItFromTheReply) {
    struct Case {
        const char* name;
        const char* request;
        const char* pack;
        std::string stalled_file;
        fs::path pack_files;
        const char* next;  // the pack the reply's download names, or none
    };
    const std::vector<Case> cases{
        {"the only pack", R"({"type":"download_models","pack_ids":["embedding"]})", "embedding", "e.gguf",
         fs::path(embedding_path().string() + ".partial"), nullptr},
        {"a pack with another behind", R"({"type":"download_models","pack_ids":["asr","embedding"]})", "asr",
         "model.safetensors", models_dir() / "Qwen3-ASR-1.7B", "embedding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repository = c.stalled_file == "e.gguf" ? "o/embed" : "o/speech";
        hub_.set_behaviour(repository, "main", c.stalled_file, FileBehaviour::StallHalfway);
        auto daemon = start();
        call(*daemon, c.request);
        ASSERT_TRUE(hub_.wait_for_stall());
        // Pause once some of the stalled half is on disk.
        wait_for(*daemon, [](const json& library) { return library["download"]["bytes"] > 0; });
        hub_.set_behaviour(repository, "main", c.stalled_file, FileBehaviour::Normal);
        EXPECT_EQ(call(*daemon, R"({"type":"pause_model_downloads"})")["download"]["state"], "paused");
        hub_.release_stall();
        ASSERT_TRUE(fs::exists(c.pack_files));

        const auto cancelled =
            call(*daemon, fmt::format(R"({{"type":"cancel_model_download","pack_id":"{}"}})", c.pack));
        if (c.next) {
            EXPECT_EQ(cancelled["download"]["pack_id"], c.next) << cancelled;
            EXPECT_EQ(cancelled["download"].value("queued_pack_ids", json::array()), json::array()) << cancelled;
        } else {
            EXPECT_FALSE(cancelled.contains("download")) << cancelled;
        }
        EXPECT_NE(pack_of(cancelled, c.pack)["state"], "paused") << cancelled;
        EXPECT_FALSE(fs::exists(c.pack_files));
        const auto settled = wait_for(*daemon, [](const json& library) { return !library.contains("download"); });
        EXPECT_NE(pack_of(settled, c.pack)["state"], "paused") << settled;
        if (c.next) {
            EXPECT_EQ(pack_of(settled, c.next)["state"], "ready") << settled;
        }
        daemon.reset();
        fs::remove_all(models_dir());
    }
}

// A cancel of a pack the worker is just taking is never lost, wherever the worker is held: before
// it takes the first pack, before it takes the second, or after it has published the second's
// record but before it could be interrupted. The pack is dropped, nothing of it is fetched, the
// reply lists it neither as the download nor as queued, and the other pack goes on.
TEST_F(ModelDownloadsProcessTest, CancellingThePackTheWorkerIsAboutToFetchDropsIt) {
    struct Case {
        const char* name;
        const char* cancelled;
        const char* kept;
        bool (*reached)(const json& library);
    };
    const std::vector<Case> cases{
        {"the first pack not yet taken", "embedding", "asr",
         [](const json& library) { return library.contains("download"); }},
        {"the first pack done, the second not yet taken", "asr", "embedding",
         [](const json& library) {
             return library.contains("download") && library["download"]["pack_id"] == "embedding" &&
                    pack_of(library, "embedding")["present"] == true;
         }},
        {"the second pack's record published", "asr", "embedding",
         [](const json& library) { return library.contains("download") && library["download"]["pack_id"] == "asr"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool asr = std::string_view(c.cancelled) == "asr";
        const std::string file = asr ? "model.safetensors" : "e.gguf";
        const fs::path files = asr ? models_dir() / "Qwen3-ASR-1.7B" : fs::path(embedding_path().string() + ".partial");
        const auto fetched = hub_.file_requests(file).size();
        // The delay holds the worker before it takes each pack and again before it fetches it.
        auto delayed = options();
        delayed.environment["VANTOREL_DOWNLOAD_TEST_DELAY_MS"] = "3000";
        auto daemon = start(delayed);
        call(*daemon, R"({"type":"download_models","pack_ids":["embedding","asr"]})");
        wait_for(*daemon, c.reached);

        const auto cancelled =
            call(*daemon, fmt::format(R"({{"type":"cancel_model_download","pack_id":"{}"}})", c.cancelled));
        if (cancelled.contains("download")) {
            EXPECT_NE(cancelled["download"]["pack_id"], c.cancelled) << cancelled;
            const auto queued = cancelled["download"].value("queued_pack_ids", json::array());
            EXPECT_EQ(std::count(queued.begin(), queued.end(), json(c.cancelled)), 0) << cancelled;
        }
        EXPECT_EQ(pack_of(cancelled, c.cancelled)["present"], false) << cancelled;
        const auto settled = wait_for(*daemon, [](const json& library) { return !library.contains("download"); });
        EXPECT_EQ(pack_of(settled, c.cancelled)["present"], false) << settled;
        EXPECT_EQ(pack_of(settled, c.kept)["state"], "ready") << settled;
        EXPECT_FALSE(fs::exists(files));
        EXPECT_EQ(hub_.file_requests(file).size(), fetched);
        daemon.reset();
        fs::remove_all(models_dir());
    }
}

// A cancel of the pack the worker has just finished, while the record still names it, leaves
// nothing behind: the next download of that pack, in the same run of the worker or a later one,
// is fetched like any other.
TEST_F(ModelDownloadsProcessTest, ACancelOfThePackJustDownloadedLeavesItsNextDownloadAlone) {
    auto delayed = options();
    delayed.environment["VANTOREL_DOWNLOAD_TEST_DELAY_MS"] = "3000";
    auto daemon = start(delayed);
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding","asr"]})");
    wait_for(*daemon, [](const json& library) {
        return library.contains("download") && library["download"]["pack_id"] == "embedding" &&
               pack_of(library, "embedding")["present"] == true;
    });
    call(*daemon, R"({"type":"cancel_model_download","pack_id":"embedding"})");
    auto settled = wait_for(*daemon, [](const json& library) { return !library.contains("download"); });
    EXPECT_EQ(pack_of(settled, "asr")["state"], "ready") << settled;

    call(*daemon, R"({"type":"remove_model","pack_id":"embedding"})");
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding"]})");
    settled = wait_for(*daemon, [](const json& library) { return !library.contains("download"); });
    EXPECT_EQ(pack_of(settled, "embedding")["state"], "ready") << settled;
    EXPECT_TRUE(read_file(embedding_path()) == embedding_);
}

TEST_F(ModelDownloadsProcessTest, TransferResumesAfterTheDaemonWasKilled) {
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::StallHalfway);
    std::uintmax_t kept = 0;
    {
        auto daemon = start();
        call(*daemon, R"({"type":"download_models","pack_ids":["embedding"]})");
        ASSERT_TRUE(hub_.wait_for_stall());
        // The first half is on its way; kill once some of it is on disk.
        wait_for(*daemon, [](const json& library) { return library["download"]["bytes"] > 0; });
        daemon->signal(SIGKILL);
        EXPECT_EQ(daemon->wait_for_exit().signal, SIGKILL);
        kept = fs::file_size(fs::path(embedding_path().string() + ".partial"));
        EXPECT_GT(kept, 0u);
    }
    hub_.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::Normal);
    hub_.release_stall();
    auto daemon = start();
    // Nothing is resumed on its own at start-up.
    EXPECT_FALSE(call(*daemon, R"({"type":"models_status"})").contains("download"));
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding"]})");
    wait_for(*daemon, [](const json& library) {
        return !library.contains("download") && pack_of(library, "embedding")["state"] == "ready";
    });
    EXPECT_EQ(read_file(embedding_path()), embedding_);
    EXPECT_EQ(hub_.file_requests("e.gguf").back().range, "bytes=" + std::to_string(kept) + "-");
}

// The settings' endpoint comes before HF_ENDPOINT, both as it is changed and as the next start
// reads it back; HF_ENDPOINT names a port nothing listens on.
TEST_F(ModelDownloadsProcessTest, TheSettingsEndpointComesBeforeHfEndpoint) {
    auto unreachable = options();
    unreachable.environment["HF_ENDPOINT"] = "http://127.0.0.1:9";
    const auto embedding_ready = [](const json& library) {
        return !library.contains("download") && pack_of(library, "embedding")["state"] == "ready";
    };
    {
        auto daemon = start(unreachable);
        call(*daemon, fmt::format(R"({{"type":"update_settings","model_download_endpoint":"{}/"}})", hub_.endpoint()));
        call(*daemon, R"({"type":"download_models","pack_ids":["embedding"]})");
        wait_for(*daemon, embedding_ready);
        call(*daemon, R"({"type":"remove_model","pack_id":"embedding"})");
    }
    auto daemon = start(unreachable);
    call(*daemon, R"({"type":"download_models","pack_ids":["embedding"]})");
    wait_for(*daemon, embedding_ready);
    EXPECT_EQ(read_file(embedding_path()), embedding_);
}

// A pack this build cannot run is refused by name, with the reason, before any byte is asked
// for; asking for every missing pack takes only the ones it can run, and the library says why
// the others are left.
TEST_F(ModelDownloadsProcessTest, PacksThisBuildCannotRunAreRefusedBeforeAnyByte) {
    const std::string mlx =
        "model pack `llm_qwen35_4b_mlx4` (Qwen3.5 4B · MLX 4-bit) is not available in this "
        "build: local MLX models have no runtime on Linux; nothing was downloaded";
    const std::string no_worker =
        "model pack `{}` ({}) is not available in this build: vantorel-model-worker (speech recognition and "
        "embeddings) is not part of it; nothing was downloaded";
    struct Case {
        const char* name;
        bool worker;
        const char* request;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"an MLX pack by id", true, R"({"type":"download_models","pack_id":"llm_qwen35_4b_mlx4"})", mlx},
        {"an MLX pack in a list", true, R"({"type":"download_models","pack_ids":["asr","llm_qwen35_4b_mlx4"]})", mlx},
        {"speech without the worker", false, R"({"type":"download_models","pack_ids":["asr"]})",
         fmt::format(fmt::runtime(no_worker), "asr", "Qwen3 ASR")},
        {"embeddings without the worker", false, R"({"type":"download_models","pack_id":"embedding"})",
         fmt::format(fmt::runtime(no_worker), "embedding", "Text embeddings")},
        {"every missing pack without the worker", false, R"({"type":"download_models"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto daemon = start(options(c.worker ? worker_.program() : root_.path() / "no-worker"));
        auto reply = daemon->connect().call(c.request);
        if (c.error.empty()) {
            EXPECT_EQ(reply["ok"], true) << reply;
            EXPECT_FALSE(reply["data"].contains("download")) << reply;
        } else {
            EXPECT_EQ(reply["error"], c.error) << reply;
        }
        const auto library = call(*daemon, R"({"type":"models_status"})");
        EXPECT_FALSE(library.contains("download")) << library;
        EXPECT_EQ(pack_of(library, "llm_qwen35_9b_mlx4")["unavailable"], "local MLX models have no runtime on Linux");
        EXPECT_EQ(pack_of(library, "asr").contains("unavailable"), !c.worker) << library;
    }
    EXPECT_TRUE(hub_.requests().empty());
    EXPECT_FALSE(fs::exists(models_dir() / "Qwen3-ASR-1.7B"));

    // With the worker, every missing pack means the two it can run and no MLX pack.
    auto daemon = start();
    const auto started = call(*daemon, R"({"type":"download_models"})");
    EXPECT_EQ(started["download"]["pack_id"], "asr");
    EXPECT_EQ(started["download"]["queued_pack_ids"], json({"embedding"}));
    const auto finished = wait_for(*daemon, both_ready);
    EXPECT_EQ(pack_of(finished, "llm_qwen35_4b_mlx4")["state"], "not_downloaded");
    EXPECT_FALSE(pack_of(finished, "asr").contains("unavailable"));
}

}  // namespace
}  // namespace vantorel::daemon
