// The onboarding exclusions and the models stage against the real vantoreld in a private data
// directory, with the fake model hub for the downloads.
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_exclusions.hpp"
#include "vantorel/onboarding/onboarding_models_stage.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/onboarding/daemon_exchange.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_hub.hpp"
#include "vantorel/test_support/fake_model_worker.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::onboarding {
namespace {

namespace fs = std::filesystem;
using Kind = common::ExclusionKind;
using recall_client::UnixSocketDaemonClient;
using test_support::DaemonProcess;

using Reach = std::expected<std::string, QString>;

class OnboardingExclusionsDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto applications = root_.path() / "share" / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / "org.keepassxc.keepassxc.desktop")
            << "[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=keepassxc\n";
        std::ofstream(applications / "org.example.Notes.desktop")
            << "[Desktop Entry]\nType=Application\nName=notes\nExec=notes\n";
        apps_ = std::make_shared<const settings::DesktopApplications>(
            settings::DesktopApplications::load({root_.path() / "share"}));
        daemon_.emplace(socket(), root_.path() / "data");
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }

    fs::path socket() const { return root_.path() / "run" / "vantorel.sock"; }

    std::unique_ptr<OnboardingExclusions> makeExclusions() {
        return std::make_unique<OnboardingExclusions>(OnboardingExclusionsHost{
            .reachDaemon = [this]() -> QCoro::Task<Reach> {
                ++reaches_;
                if (unreachable_) co_return std::unexpected(QString("vantoreld did not start"));
                co_return socket().string();
            },
            .applications = apps_,
        });
    }

    recall_client::AppSettings daemonSettings() const {
        auto settings = UnixSocketDaemonClient(socket().string()).settings();
        EXPECT_TRUE(settings.has_value());
        return settings.value_or(recall_client::AppSettings{});
    }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::shared_ptr<const settings::DesktopApplications> apps_;
    std::optional<DaemonProcess> daemon_;
    bool unreachable_ = false;
    int reaches_ = 0;
};

TEST_F(OnboardingExclusionsDaemonTest, InstalledPasswordManagersShowAndStay) {
    auto exclusions = makeExclusions();
    QCoro::waitFor(exclusions->load());
    EXPECT_EQ(reaches_, 1);
    EXPECT_EQ(exclusions->rules(common::ExclusionKind::Application), QStringList{"org.keepassxc.keepassxc"});
    EXPECT_EQ(exclusions->displayName("org.keepassxc.keepassxc"), "KeePassXC");
    EXPECT_TRUE(exclusions->protectedBundleIds().contains("com.bitwarden.desktop"));  // not installed
    EXPECT_EQ(exclusions->displayName("com.bitwarden.desktop"), "Bitwarden");
    EXPECT_EQ(exclusions->displayName("org.unknown.App"), "org.unknown.App");

    QCoro::waitFor(exclusions->include(Kind::Application, "org.keepassxc.keepassxc"));
    EXPECT_EQ(exclusions->message(), "Password apps are always skipped.");
    EXPECT_EQ(reaches_, 1);
}

TEST_F(OnboardingExclusionsDaemonTest, PickingAnAppChecksItBeforeTheDaemonStoresIt) {
    auto exclusions = makeExclusions();
    QCoro::waitFor(exclusions->load());
    // The chooser offers what may still be excluded: not the listed password manager.
    EXPECT_EQ(exclusions->choosableBundleIds(), QStringList{"org.example.Notes"});
    struct Case {
        QString chosen;
        QString message;
    };
    const Case cases[] = {
        {QString(), QString("Could not read that app's identifier.")},
        {QString("dev.vantorel.app"), QString("Vantorel already excludes its own windows.")},
        {QString("org.keepassxc.keepassxc"), QString("That app is already excluded.")},
    };
    for (const auto& c : cases) {
        QCoro::waitFor(exclusions->exclude(Kind::Application, c.chosen));
        EXPECT_EQ(exclusions->message(), c.message);
    }
    EXPECT_EQ(reaches_, 1);

    QCoro::waitFor(exclusions->exclude(Kind::Application, "org.example.Notes"));
    EXPECT_FALSE(exclusions->message());
    EXPECT_TRUE(exclusions->choosableBundleIds().isEmpty());
    // Sorted by name in plain character order: "KeePassXC" before "notes".
    EXPECT_EQ(exclusions->rules(common::ExclusionKind::Application),
              (QStringList{"org.keepassxc.keepassxc", "org.example.Notes"}));
    EXPECT_EQ(daemonSettings().exclusion_rules.of(common::ExclusionKind::Application),
              std::vector<std::string>{"org.example.Notes"});

    QCoro::waitFor(exclusions->include(Kind::Application, "org.example.Notes"));
    EXPECT_TRUE(daemonSettings().exclusion_rules.of(common::ExclusionKind::Application).empty());
}

TEST_F(OnboardingExclusionsDaemonTest, DomainsGoAsTypedAndComeBackCleaned) {
    auto exclusions = makeExclusions();
    QCoro::waitFor(exclusions->load());
    QCoro::waitFor(exclusions->exclude(Kind::WebDomain, "   "));
    EXPECT_EQ(reaches_, 1);
    QCoro::waitFor(exclusions->exclude(Kind::WebDomain, "  https://Bank.Example.ORG/login?x=1 "));
    QCoro::waitFor(exclusions->exclude(Kind::WebDomain, "bank.example.org"));
    QCoro::waitFor(exclusions->exclude(Kind::WebDomain, "localhost"));
    EXPECT_EQ(exclusions->rules(common::ExclusionKind::WebDomain), QStringList{"bank.example.org"});
    EXPECT_FALSE(exclusions->message());

    daemon_.reset();
    QCoro::waitFor(exclusions->include(Kind::WebDomain, "bank.example.org"));
    ASSERT_TRUE(exclusions->message());
    EXPECT_EQ(exclusions->rules(common::ExclusionKind::WebDomain), QStringList{"bank.example.org"});
    unreachable_ = true;
    QCoro::waitFor(exclusions->load());
    EXPECT_EQ(exclusions->message(), "vantoreld did not start");
}

// In a build that can run them, the models stage downloads the required packs from the (fake)
// hub and watches them finish.
TEST(OnboardingModelsDaemonTest, TheRequiredPacksDownloadFromTheModelsStage) {
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    test_support::FakeHub hub;
    hub.add_file("o/speech", "main", "vocab.json", {.content = R"({"a": 0, "b": 1, "ab": 2})", .lfs = false});
    hub.add_file("o/speech", "main", "merges.txt", {.content = "a b\n", .lfs = false});
    hub.add_file("o/speech", "main", "tokenizer_config.json", {.content = "{}", .lfs = false});
    hub.add_file("o/speech", "main", "model.safetensors", {.content = std::string(150000, 's')});
    hub.add_file("o/embed", "main", "e.gguf", {.content = std::string(200000, 'e')});
    const auto models = root.path() / "models";
    const auto socket = root.path() / "run" / "vantorel.sock";
    const test_support::FakeModelWorker worker(root.path() / "worker");
    DaemonProcess daemon(socket, root.path() / "data",
                         {.environment = {{"VANTOREL_MODEL_WORKER", worker.program().string()},
                                          {"VANTOREL_MODEL_DIR", models.string()},
                                          {"HF_ENDPOINT", hub.endpoint()},
                                          {"VANTOREL_ASR_REPOSITORY", "o/speech"},
                                          {"VANTOREL_EMBEDDING_REPOSITORY", "o/embed"},
                                          {"VANTOREL_EMBEDDING_FILE", "e.gguf"}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    shell::ClientCallPool calls;
    auto request = [&calls, path = socket.string()](auto call) {
        auto reachDaemon = [path]() -> QCoro::Task<Reach> { co_return path; };
        return unownedDaemonExchange(calls, reachDaemon, std::make_shared<recall_client::ExchangesInFlight>(), call);
    };
    VantorelOnboardingModelActions actions{
        .status = [request] { return request([](UnixSocketDaemonClient& c) { return c.modelLibrary(); }); },
        .download =
            [request](std::vector<std::string> ids) {
                return request([ids](UnixSocketDaemonClient& c) { return c.startModelDownloads(ids); });
            },
        // A build with the speech and embedding worker, whose first run asks for their packs.
        .runtimes = {.modelWorker = true},
    };
    OnboardingModelsStage stage(actions, std::chrono::milliseconds(350), steadySleeper());
    stage.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.hasLibrary(); }, 10000)) << stage.messageText().toStdString();
    ASSERT_EQ(stage.missingRequiredPacks().size(), 2u);
    EXPECT_TRUE(stage.hasUnscheduledRequiredPacks());

    QCoro::waitFor(stage.downloadRequiredTask());
    EXPECT_TRUE(stage.isDownloading() || stage.requiredReady()) << stage.messageText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.requiredReady() && !stage.isDownloading(); }, 30000))
        << stage.messageText().toStdString() << daemon.error_output();
    EXPECT_EQ(stage.message(), "Required models are ready.");
    EXPECT_FALSE(stage.isObservingDownloads());
    EXPECT_FALSE(hub.file_requests("e.gguf").empty());
    EXPECT_FALSE(hub.file_requests("model.safetensors").empty());
}

}  // namespace
}  // namespace vantorel::onboarding
