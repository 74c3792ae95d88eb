// The settings model against the real vantoreld in a private data directory (keyring from the
// test session), with the fake language-model endpoint for the probe.
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_testing/held_client_call_pool.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "support/settings_model_test_environment.hpp"
#include "support/stalling_pack_daemon.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {

namespace fs = std::filesystem;
using recall_client::LlmProvider;
using recall_client::UnixSocketDaemonClient;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;
using test_support::FileBehaviour;

class SettingsModelDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ::setenv("VANTOREL_LOG_DIR", (root_.path() / "logs").c_str(), 1);
        daemon_.emplace(socket(), root_.path() / "data", DaemonProcess::Options{.environment = keyring_.environment()});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        model_ = std::make_unique<VantorelSettingsModel>(environment(socket().string()));
        QCoro::waitFor(model_->refreshTask());
        ASSERT_TRUE(model_->hasSettings()) << model_->message().toStdString();
    }

    SettingsModelEnvironment environment(std::string socketPath) const {
        SettingsModelEnvironment env = testing::environmentUnder(root_.path(), std::move(socketPath));
        // One protected password manager is installed here, and one editor with a name of its own.
        env.isInstalled = [](const std::string& id) {
            return id == "org.keepassxc.keepassxc" || id == "org.example.Editor";
        };
        env.applicationName = [](const QString& id) {
            return id == QLatin1String("org.example.Editor") ? QStringLiteral("Editor") : QString();
        };
        return env;
    }

    fs::path socket() const { return root_.path() / "run" / "vantorel.sock"; }

    recall_client::AppSettings daemonSettings() const {
        auto settings = UnixSocketDaemonClient(socket().string()).settings();
        EXPECT_TRUE(settings.has_value());
        return settings.value_or(recall_client::AppSettings{});
    }

    std::string message() const { return model_->message().toStdString(); }

    // The API key the model saves is the daemon's one item of a fixed name.
    test_support::PrivateKeyring keyring_;
    test_support::TempDir root_;
    std::optional<DaemonProcess> daemon_;
    std::unique_ptr<VantorelSettingsModel> model_;
};

TEST_F(SettingsModelDaemonTest, EverySettingChangeReachesTheDaemon) {
    EXPECT_EQ(model_->advanced()->dataDirectoryPath().toStdString(), daemonSettings().data_dir);

    QCoro::waitFor(model_->general()->setRecordAudioTask(!model_->general()->recordAudio()));
    const bool audio = model_->general()->recordAudio();
    EXPECT_EQ(daemonSettings().record_audio, audio);
    EXPECT_EQ(VantorelPreferences::recordAudio(testing::sessionPreferences()), audio);
    EXPECT_EQ(message(),
              audio ? "Audio recording is on." : "Audio recording is off. Existing recordings stay in your vault.");

    QCoro::waitFor(model_->general()->setStorageLimitBytesTask(10'000'000'000));
    EXPECT_EQ(daemonSettings().storage_limit_bytes, 10'000'000'000U);
    EXPECT_EQ(message(), "Memory limit set to 10 GB.");

    QCoro::waitFor(model_->general()->persistLanguageTask(std::nullopt, "de"));
    EXPECT_EQ(daemonSettings().summary_language, "de");
    EXPECT_TRUE(model_->message().startsWith("Summary language set to ")) << message();

    QSignalSpy cleared(model_->general(), &GeneralPageModel::historyCleared);
    QCoro::waitFor(model_->general()->clearHistoryTask(HistorySpan::LastHour));
    EXPECT_EQ(message(), "Deleted 0 moments.");
    EXPECT_EQ(cleared.count(), 1) << "the overlay's timeline and search are told";
    EXPECT_FALSE(model_->general()->isUpdatingAudio() || model_->general()->isUpdatingStorageLimit() ||
                 model_->general()->isUpdatingLanguage() || model_->general()->isClearingHistory());
}

// The daemon keeps an audio choice whose capture restart failed, and says so: the switch then
// shows the choice the daemon holds, not the one before it.
TEST_F(SettingsModelDaemonTest, AnAudioChoiceSavedWhoseCaptureCouldNotRestartShowsAsSaved) {
    const fs::path helperDir = root_.path() / "helper";
    fs::create_directories(helperDir);
    const auto helper = test_support::write_fake_capture_helper(helperDir, R"sh(
if [ -e "$dir/started-once" ]; then echo '{"event":"failed","code":"startup","message":"no display"}'; exit 1; fi
touch "$dir/started-once"
echo '{"event":"ready","display_id":1,"width":8,"height":8}'
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    daemon_.reset();
    DaemonProcess::Options options{.environment = keyring_.environment()};
    options.environment.emplace("VANTOREL_CAPTURE_SHIM", helper.string());
    daemon_.emplace(socket(), root_.path() / "data", std::move(options));
    ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    QCoro::waitFor(model_->refreshTask());
    ASSERT_TRUE(UnixSocketDaemonClient(socket().string()).recordStart().has_value());
    const bool before = model_->general()->recordAudio();

    QCoro::waitFor(model_->general()->setRecordAudioTask(!before));
    EXPECT_TRUE(model_->message().startsWith("audio preference saved, but capture could not restart: ")) << message();
    EXPECT_EQ(daemonSettings().record_audio, !before);
    EXPECT_EQ(model_->general()->recordAudio(), !before);
    EXPECT_EQ(VantorelPreferences::recordAudio(testing::sessionPreferences()), !before);
    EXPECT_FALSE(model_->general()->isUpdatingAudio());
}

// An application is named by its name in what the status line says of it, never by its id.
TEST_F(SettingsModelDaemonTest, ExclusionsKeepInstalledProtectedApplications) {
    // The installed password manager shows as excluded although the stored list is empty.
    ASSERT_EQ(model_->general()->excludedApps().size(), 1);
    EXPECT_EQ(model_->general()->excludedApps()[0].value<ExcludedApplication>().name, "KeePassXC");

    QCoro::waitFor(
        model_->general()->excludeTask(common::ExclusionKind::Application, QStringLiteral("org.example.Editor")));
    EXPECT_EQ(message(), "Excluded Editor.");
    auto stored = daemonSettings().exclusion_rules.of(common::ExclusionKind::Application);
    EXPECT_NE(std::ranges::find(stored, "org.example.Editor"), stored.end());
    ASSERT_EQ(model_->general()->excludedApps().size(), 2);  // the password manager stays, whatever the daemon stores

    // Already listed: nothing happens.
    model_->general()->exclude(ExclusionKind::Application, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(message(), "Excluded Editor.");

    QCoro::waitFor(
        model_->general()->includeTask(common::ExclusionKind::Application, QStringLiteral("org.keepassxc.keepassxc")));
    EXPECT_EQ(message(), "Password managers and system credential apps are always excluded.");
    QCoro::waitFor(
        model_->general()->includeTask(common::ExclusionKind::Application, QStringLiteral("org.example.Editor")));
    EXPECT_EQ(message(), "Included Editor again.");
    stored = daemonSettings().exclusion_rules.of(common::ExclusionKind::Application);
    EXPECT_EQ(std::ranges::find(stored, "org.example.Editor"), stored.end());

    QCoro::waitFor(
        model_->general()->excludeTask(common::ExclusionKind::WebDomain, QStringLiteral("  bank.example\n")));
    EXPECT_EQ(message(), "Excluded bank.example.");
    EXPECT_EQ(daemonSettings().exclusion_rules.of(common::ExclusionKind::WebDomain),
              std::vector<std::string>{"bank.example"});
    // What the daemon does not keep is never said to be excluded, though it holds a listed domain's
    // name; a domain already listed is.
    for (const auto& [typed, said] : std::vector<std::pair<QString, std::string>>{
             {QStringLiteral("intranet"),
              "“intranet” is not a web domain, so nothing was excluded. Enter one such as "
              "bank.example.com."},
             {QStringLiteral("bank.example@localhost"),
              "“bank.example@localhost” is not a web domain, so nothing was excluded. Enter one such as "
              "bank.example.com."},
             {QStringLiteral("https://Bank.Example/login"), "Excluded https://Bank.Example/login."}}) {
        SCOPED_TRACE(typed.toStdString());
        QCoro::waitFor(model_->general()->excludeTask(common::ExclusionKind::WebDomain, typed));
        EXPECT_EQ(message(), said);
        EXPECT_EQ(daemonSettings().exclusion_rules.of(common::ExclusionKind::WebDomain),
                  std::vector<std::string>{"bank.example"});
    }
    QCoro::waitFor(model_->general()->includeTask(common::ExclusionKind::WebDomain, QStringLiteral("bank.example")));
    EXPECT_EQ(message(), "Including bank.example again.");
    EXPECT_TRUE(daemonSettings().exclusion_rules.of(common::ExclusionKind::WebDomain).empty());
}

TEST_F(SettingsModelDaemonTest, AnExclusionWithoutSettingsNeverErasesTheStoredList) {
    QCoro::waitFor(model_->general()->excludeTask(common::ExclusionKind::WebDomain, QStringLiteral("bank.example")));
    VantorelSettingsModel unloaded(environment((root_.path() / "nowhere.sock").string()));
    QCoro::waitFor(unloaded.refreshTask());
    ASSERT_FALSE(unloaded.hasSettings());
    EXPECT_FALSE(unloaded.message().isEmpty());
    EXPECT_TRUE(unloaded.general()->excludedDomains().isEmpty());
    EXPECT_EQ(unloaded.advanced()->dataDirectoryPath().toStdString(), (root_.path() / "data").string());
    QCoro::waitFor(unloaded.general()->excludeTask(common::ExclusionKind::WebDomain, QStringLiteral("other.example")));
    EXPECT_EQ(daemonSettings().exclusion_rules.of(common::ExclusionKind::WebDomain),
              std::vector<std::string>{"bank.example"});
}

TEST_F(SettingsModelDaemonTest, TheApiKeyGoesOnlyToTheDaemon) {
    FakeLlmServer endpoint;
    endpoint.reply("GET", "/v1/models", FakeLlmServer::json_reply({{"data", {{{"id", "served-model"}}}}}));
    QCoro::waitFor(model_->models()->setLlmProviderTask(QStringLiteral("openai_compatible")));
    EXPECT_EQ(message(), "Ask will use the OpenAI-compatible endpoint you configure.");

    const std::string key = "sk-settings-secret-0123456789";
    model_->models()->setDraftLlmBaseUrl(QString::fromStdString("  " + endpoint.base_url() + "\n"));
    model_->models()->setDraftLlmModel(QStringLiteral("served-model"));
    model_->models()->setDraftLlmApiKey(QString::fromStdString(key));
    EXPECT_TRUE(model_->models()->property("draftLlmApiKey").toString().isEmpty());  // never shown back
    QCoro::waitFor(model_->models()->saveLlmConnectionTask());
    EXPECT_EQ(message(), "Assistant connection saved.");
    EXPECT_FALSE(model_->models()->hasDraftLlmApiKey());
    const auto stored = daemonSettings();
    EXPECT_TRUE(stored.llm_api_key_set);
    EXPECT_EQ(stored.llm_base_url, endpoint.base_url());
    EXPECT_EQ(stored.llm_provider, LlmProvider::OpenAiCompatible);
    EXPECT_TRUE(model_->models()->llmProbe().reachable) << model_->models()->llmProbe().error.toStdString();

    // Nothing of the key in the application's settings file or its log.
    for (const auto& file :
         {root_.path() / "config" / "Vantorel" / "Vantorel.conf", root_.path() / "logs" / "vantorel.log"}) {
        QFile read(QString::fromStdString(file.string()));
        if (!read.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(read.readAll().contains(key.c_str())) << file;
    }
}

// The local source has no runtime in this build: choosing it keeps the saved source and says why,
// and its tab carries the same reason.
TEST_F(SettingsModelDaemonTest, ASourceThisBuildCannotRunIsNeverSavedAndSaysWhy) {
    const std::string reason =
        "Vantorel Local (MLX) is not part of this build: local MLX models have no runtime on Linux.";
    QCoro::waitFor(model_->models()->setLlmProviderTask(QStringLiteral("ollama")));
    ASSERT_EQ(daemonSettings().llm_provider, LlmProvider::Ollama) << message();
    QCoro::waitFor(model_->models()->setLlmProviderTask(QStringLiteral("mlx_local")));
    EXPECT_EQ(daemonSettings().llm_provider, LlmProvider::Ollama);
    EXPECT_EQ(model_->models()->llmProvider().toStdString(), "ollama");
    EXPECT_EQ(message(), reason);
    QStringList reasons;
    for (const auto& option : model_->models()->providerOptions()) {
        reasons << option.value<SettingsMenuOption>().unavailableReason;
    }
    EXPECT_EQ(reasons, (QStringList{QString::fromStdString(reason), QString(), QString()}));
}

TEST_F(SettingsModelDaemonTest, OnlyWebAddressesAreSent) {
    for (const auto* address : {"file:///etc/passwd", "ftp://mirror.example", "mirror.example"}) {
        QCoro::waitFor(model_->models()->updateModelDownloadEndpointTask(QString::fromUtf8(address)));
        EXPECT_EQ(message(), "Use an address that starts with http:// or https://.");
        model_->models()->setDraftLlmBaseUrl(QString::fromUtf8(address));
        QCoro::waitFor(model_->models()->saveLlmConnectionTask());
        EXPECT_EQ(message(), "Use an address that starts with http:// or https://.");
    }
    EXPECT_TRUE(daemonSettings().model_download_endpoint.empty());
    EXPECT_TRUE(daemonSettings().llm_base_url.empty() || daemonSettings().llm_base_url.starts_with("http"));

    QCoro::waitFor(model_->models()->updateModelDownloadEndpointTask(QStringLiteral("https://mirror.example.org")));
    EXPECT_EQ(message(), "Model downloads use https://mirror.example.org.");
    QCoro::waitFor(model_->models()->updateModelDownloadEndpointTask(QString()));
    EXPECT_EQ(message(), "Model downloads use huggingface.co.");
}

TEST_F(SettingsModelDaemonTest, TheOllamaProbeFillsTheRecommendedModel) {
    FakeLlmServer ollama;
    ollama.reply("GET", "/api/tags", FakeLlmServer::json_reply({{"models", {{{"name", "qwen3:4b"}}}}}));
    QCoro::waitFor(model_->models()->setLlmProviderTask(QStringLiteral("ollama")));
    model_->models()->setDraftLlmBaseUrl(QString::fromStdString(ollama.base_url()));
    model_->models()->setDraftLlmModel(QString());
    QCoro::waitFor(model_->models()->probeLlmTask());
    const auto probe = model_->models()->llmProbe();
    EXPECT_TRUE(probe.reachable) << probe.error.toStdString();
    ASSERT_EQ(probe.models.size(), 1);
    EXPECT_EQ(model_->models()->draftLlmModel(), probe.recommendedModel);
}

TEST_F(SettingsModelDaemonTest, ACancelThatSentNothingSaysNothing) {
    // A pause is in flight, so the cancel is dropped: no "Cancelled …" for a request never sent.
    // The pool is held, so the pause is sure to be in flight while the cancel is asked for.
    recall_testing::HeldClientCallPool held(model_->state().calls());
    auto pause =
        model_->models()->controlTask([](UnixSocketDaemonClient& client) { return client.pauseModelDownloads(); });
    QCoro::waitFor(model_->models()->cancelModelDownloadTask(QStringLiteral("embedding")));
    EXPECT_FALSE(model_->message().startsWith("Cancelled")) << message();
    held.release();
    QCoro::waitFor(std::move(pause));
    QCoro::waitFor(model_->models()->cancelModelDownloadTask(QStringLiteral("embedding")));
    EXPECT_TRUE(model_->message().startsWith("Cancelled the ")) << message();

    // A failed cancel shows the failure, not a cancellation.
    VantorelSettingsModel down(environment((root_.path() / "nowhere.sock").string()));
    QCoro::waitFor(down.models()->cancelModelDownloadTask(QStringLiteral("embedding")));
    EXPECT_FALSE(down.message().isEmpty());
    EXPECT_FALSE(down.message().startsWith("Cancelled"));
}

TEST_F(SettingsModelDaemonTest, DeveloperOptionsUnlockOnceAndPersist) {
    model_->advanced()->setDeveloperOptionsEnabled(true);  // locked: nothing changes
    EXPECT_FALSE(model_->advanced()->developerOptionsEnabled());
    model_->advanced()->unlockDeveloperOptions();
    EXPECT_EQ(message(), "Developer options unlocked.");
    model_->advanced()->setDeveloperOptionsEnabled(true);
    VantorelSettingsModel again(environment(socket().string()));
    EXPECT_TRUE(again.advanced()->developerOptionsUnlocked());
    EXPECT_TRUE(again.advanced()->developerOptionsEnabled());
}

// A pack download driven through the model's actions, against the fake hub: the embedding pack
// points at a small file there, which stalls halfway so the download can be paused.
TEST(SettingsModelDownloads, APackDownloadsPausesResumesAndIsRemoved) {
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    testing::StallingPackDaemon running(root.path());
    auto& hub = running.hub;
    auto& daemon = *running.daemon;
    const auto& models = running.models;
    const auto& content = running.content;
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    SettingsModelEnvironment environment = running.environment;
    {
        // This build carries no worker for speech and embeddings, and no runtime for MLX: none
        // of the four packs is offered.
        VantorelSettingsModel bare(environment);
        QCoro::waitFor(bare.refreshTask());
        ASSERT_TRUE(bare.models()->hasLibrary()) << bare.message().toStdString();
        EXPECT_EQ(bare.models()->enqueueableCount(), 0);
        EXPECT_EQ(bare.models()->downloadMissingLabel(), "Nothing to Download");
        EXPECT_FALSE(bare.models()->packs()->rows().isEmpty());
        for (const auto& entry : bare.models()->packs()->rows()) {
            const auto row = entry.value<ModelPackListRow>();
            EXPECT_EQ(row.status, "Unavailable") << row.id.toStdString();
            EXPECT_EQ(row.startAction, "") << row.id.toStdString();
            EXPECT_TRUE(row.subtitle.contains("Not available in this build"));
        }
        EXPECT_EQ(bare.models()->mlxPanel().startAction, "");
    }
    // A build that carries the worker the embedding pack runs in.
    environment.runtimes.modelWorker = true;
    VantorelSettingsModel model(environment);
    QCoro::waitFor(model.refreshTask());
    ASSERT_TRUE(model.hasSettings()) << model.message().toStdString();
    const auto pack = [&]() -> ModelPackListRow {
        for (const auto& entry : model.models()->packs()->rows()) {
            if (entry.value<ModelPackListRow>().id == "embedding") return entry.value<ModelPackListRow>();
        }
        return {};
    };
    const auto downloadState = [&] {
        const auto& library = model.state().library();
        return library && library->download ? std::optional(library->download->state) : std::nullopt;
    };

    QCoro::waitFor(model.models()->downloadTask("embedding"));
    ASSERT_TRUE(hub.wait_for_stall()) << daemon.error_output();
    EXPECT_TRUE(model.models()->isMonitoringDownloads());
    EXPECT_TRUE(pack().queued);
    hub.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::Normal);

    auto pause =
        model.models()->controlTask([](UnixSocketDaemonClient& client) { return client.pauseModelDownloads(); });
    EXPECT_TRUE(QCoro::waitFor(std::move(pause)));
    hub.release_stall();
    EXPECT_EQ(downloadState(), recall_client::ModelPackState::Paused);
    const auto queue = model.models()->downloads()->rows();
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue[0].value<ModelDownloadRow>().stageLabel, "Paused");
    EXPECT_TRUE(queue[0].value<ModelDownloadRow>().detail.endsWith("Partial files kept"));

    QCoro::waitFor(model.models()->resumeModelDownloadsTask());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pack().present; }, 30000))
        << model.message().toStdString() << daemon.error_output();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.models()->isMonitoringDownloads(); }, 5000));
    EXPECT_EQ(model.message(), "Model downloads finished.");
    EXPECT_TRUE(model.models()->downloads()->rows().isEmpty());
    const auto file = models / "nomic-embed-text-v1.5.Q4_K_M.gguf";
    EXPECT_EQ(std::filesystem::file_size(file), content.size());
    EXPECT_EQ(pack().status, "Ready");
    EXPECT_TRUE(pack().canRemove);

    QCoro::waitFor(model.models()->removeTask(QStringLiteral("embedding")));
    EXPECT_TRUE(model.message().startsWith("Removed ")) << model.message().toStdString();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(pack().startAction, "Download");
}

}  // namespace
}  // namespace vantorel::settings
