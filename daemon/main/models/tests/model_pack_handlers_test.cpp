// The download-control replies, the model library report and the language-model readiness over
// a real vault, with the catalogue pointed at a model directory of the test's own.
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/assistant_pack_fixture.hpp"
#include "vantorel/daemon/testing/models_fixture.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/models/download_queue.hpp"
#include "vantorel/daemon/models/llm_config.hpp"
#include "vantorel/daemon/models/model_pack_handlers.hpp"
#include "vantorel/daemon/models/local_model_adapters.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/download.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using protocol::ModelDownloadProgress;
using protocol::ModelPackState;

class ModelPackHandlersTest : public testing::ModelsFixture {
protected:
    ModelPackHandlersTest() {
        catalogue = models::Catalogue(
            common::Environment(common::Environment::Variables{{"VANTOREL_MODEL_DIR", models_.path().string()}}));
    }

    test_support::TempDir models_;

    void publish(ModelDownloadProgress progress, bool running) {
        common::LockGuard lock(state->downloads.progress_mutex);
        state->downloads.progress = std::move(progress);
        state->downloads.running.store(running);
    }
};

TEST_F(ModelPackHandlersTest, LibraryCarriesTheRunningDownload) {
    const auto idle = run(models_status(state));
    ASSERT_TRUE(idle.ok);
    EXPECT_FALSE(idle.data->contains("download"));
    EXPECT_EQ((*idle.data)["directory"], models_.path().string());

    publish({.pack_id = "embedding", .state = ModelPackState::Failed, .error = "network down"}, false);
    const auto failed = run(models_status(state));
    EXPECT_EQ((*failed.data)["download"]["error"], "network down");
    EXPECT_EQ((*failed.data)["packs"][1]["state"], "failed");
    EXPECT_EQ((*failed.data)["packs"][1]["error"], "network down");
    // A record without an error clears the one inspection gave.
    publish({.pack_id = "asr", .state = ModelPackState::Downloading}, false);
    EXPECT_FALSE((*run(models_status(state)).data)["packs"][0].contains("error"));
    publish({.pack_id = "vision", .state = ModelPackState::Downloading}, false);
    EXPECT_EQ((*run(models_status(state)).data)["download"]["pack_id"], "vision");
}

// The worker can end while the library reads the disk. The reply then still names the download
// that ran during the read, so a client that waits for the library without a download never sees
// a pack the worker had just fetched as not downloaded. The speech pack's ready marker is a pipe
// here: the read waits on it until the test has ended the download.
TEST_F(ModelPackHandlersTest, ALibraryReadWhileTheWorkerEndsStillNamesItsDownload) {
    const auto asr = catalogue.spec_by_id("asr");
    ASSERT_TRUE(asr);
    fs::create_directories(asr->path);
    const fs::path marker = asr->path / models::kReadyMarkerName;
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    publish({.pack_id = "asr", .state = ModelPackState::Downloading}, true);

    auto reply = start(models_status(state));
    int writer = -1;
    ASSERT_TRUE(test_support::eventually(
        [&] {
            writer = ::open(marker.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        std::chrono::seconds(30)))
        << "the library never read the speech pack's marker";
    {
        common::LockGuard lock(state->downloads.progress_mutex);
        state->downloads.progress.reset();
        state->downloads.running.store(false);
    }
    ::close(writer);
    const auto library = reply.get();
    ASSERT_TRUE(library.ok);
    ASSERT_TRUE(library.data->contains("download")) << *library.data;
    EXPECT_EQ((*library.data)["download"]["pack_id"], "asr");
    fs::remove(marker);
    EXPECT_FALSE(run(models_status(state)).data->contains("download"));
}

TEST_F(ModelPackHandlersTest, ControlRequestsWithoutAWorker) {
    EXPECT_TRUE(run(pause_model_downloads(state)).ok);
    EXPECT_FALSE(state->downloads.paused.load());
    EXPECT_TRUE(run(cancel_model_downloads(state)).ok);
    EXPECT_FALSE(state->downloads.cancelled.load());
    EXPECT_EQ(run(cancel_model_download(state, "vision")).error, "unknown model pack `vision`");
    EXPECT_EQ(run(remove_model(state, "vision")).error, "unknown model pack `vision`");

    // A failed record of a pack is cleared by cancelling that pack.
    publish({.pack_id = "embedding", .state = ModelPackState::Failed, .error = "x"}, false);
    EXPECT_FALSE(run(cancel_model_download(state, "embedding")).data->contains("download"));

    // A pack that is downloading or queued is never removed under the worker.
    publish({.pack_id = "asr", .queued_pack_ids = {"embedding"}, .state = ModelPackState::Downloading}, true);
    EXPECT_EQ(run(remove_model(state, "embedding")).error, "model pack `embedding` is currently downloading");
    EXPECT_EQ(run(remove_model(state, "asr")).error, "model pack `asr` is currently downloading");
    state->downloads.running.store(false);
    EXPECT_TRUE(run(remove_model(state, "llm_qwen35_9b_mlx4")).ok);
}

TEST_F(ModelPackHandlersTest, QueuedPackIsTakenOutWithItsFiles) {
    const auto embedding = *catalogue.spec_by_id("embedding");
    std::ofstream(models::partial_path(embedding.path)) << "partial";
    {
        common::LockGuard lock(state->downloads.queue_mutex);
        state->downloads.queue.push_back(embedding);
    }
    publish({.pack_id = "asr", .queued_pack_ids = {"embedding"}, .state = ModelPackState::Downloading}, true);
    const auto reply = run(cancel_model_download(state, "embedding"));
    ASSERT_TRUE(reply.ok);
    EXPECT_FALSE((*reply.data)["download"].contains("queued_pack_ids"));
    EXPECT_FALSE(fs::exists(models::partial_path(embedding.path)));
    EXPECT_TRUE(download_queued_ids(state->downloads).empty());
    state->downloads.running.store(false);
}

TEST_F(ModelPackHandlersTest, LocalAssistantIsReadyOnlyWithItsPack) {
    const auto ready = [this] { return run(llm_is_ready(*state)); };
    EXPECT_FALSE(ready());
    (void)testing::install_4b_pack(models_.path());
    EXPECT_TRUE(ready());
    state->llm_config.with([](LlmRuntimeConfig& config) { config.chat_model = "llm_qwen35_9b_mlx4"; });
    EXPECT_FALSE(ready());
    state->llm_config.with([](LlmRuntimeConfig& config) {
        config.provider = protocol::LlmProvider::OpenAiCompatible;
        config.chat_model = " ";
    });
    EXPECT_FALSE(ready());
    state->llm_config.with([](LlmRuntimeConfig& config) { config.chat_model = "gpt"; });
    EXPECT_TRUE(ready());
}

TEST_F(ModelPackHandlersTest, WorkerHealthShowsInTheLibraryUntilThePackIsRemoved) {
    const auto pack = testing::install_4b_pack(models_.path());
    const auto worker = dir.path() / "no-such-worker";
    auto adapter = new_mlx_adapter(worker, pack, blocking.get_executor(), true, common::Environment());
    state->mlx_adapters = {{pack.id, adapter}};
    const auto pack_entry = [this, &pack] {
        const auto packs = (*run(models_status(state)).data)["packs"];
        for (const auto& entry : packs) {
            if (entry["id"] == pack.id) return entry;
        }
        return nlohmann::json();
    };
    EXPECT_EQ(pack_entry()["state"], "ready");

    // The pack passes its check; its worker cannot start.
    const auto job = run(adapter->execute_streaming("job-1", models::LlmInput{.prompt = "p"}, std::nullopt, {}));
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(pack_entry()["state"], "failed");
    EXPECT_EQ(pack_entry()["error"], job.error().text());

    ASSERT_TRUE(run(remove_model(state, pack.id)).ok);
    EXPECT_EQ(adapter->health(), models::MlxWorkerHealth{});
    EXPECT_EQ(pack_entry()["state"], "not_downloaded");
    EXPECT_FALSE(pack_entry().contains("error"));
}

TEST(ModelBudget, DividesTheWindow) {
    const struct {
        std::uint64_t window;
        ModelBudget budget;
    } cases[] = {
        {3000, {3000, 512, 1024, 2, true}},      {32768, {32768, 4096, 1024, 6, true}},
        {8192, {8192, 1024, 1024, 4, true}},     {1500, {2048, 512, 1024, 2, true}},
        {262144, {262144, 4096, 1024, 6, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(budget_for_window(c.window), c.budget) << c.window;
}

}  // namespace
}  // namespace vantorel::daemon

namespace vantorel::daemon {
namespace {

TEST(ResolveLlmConfig, LocalProviderKeepsOnlyAssistantPackNames) {
    keychain::InMemorySecretStore keyring;
    const struct {
        const char* provider_variable;
        std::string chat_model;
        protocol::LlmProvider provider;
        std::string resolved_model;
    } cases[] = {
        {nullptr, "qwen2", protocol::LlmProvider::MlxLocal, ""},
        {nullptr, " llm_qwen35_9b_mlx4 ", protocol::LlmProvider::MlxLocal, " llm_qwen35_9b_mlx4 "},
        {" Ollama ", "qwen2", protocol::LlmProvider::Ollama, "qwen2"},
        {"remote", "qwen2", protocol::LlmProvider::MlxLocal, ""},
    };
    for (const auto& c : cases) {
        common::Environment::Variables variables;
        if (c.provider_variable) variables["VANTOREL_LLM_PROVIDER"] = c.provider_variable;
        PersistedSettings settings;
        settings.llm_provider = protocol::LlmProvider::MlxLocal;  // a settings file that names the local provider
        settings.llm_model = c.chat_model;
        const auto config = resolve_llm_config(settings, keyring, common::Environment(variables));
        EXPECT_EQ(config.provider, c.provider) << c.chat_model;
        EXPECT_EQ(config.chat_model, c.resolved_model) << c.chat_model;
    }
}

}  // namespace
}  // namespace vantorel::daemon
