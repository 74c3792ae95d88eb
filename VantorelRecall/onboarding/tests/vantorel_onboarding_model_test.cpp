#include "vantorel/onboarding/vantorel_onboarding_model.hpp"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "vantorel/recall_testing/manual_clock.hpp"
#include "vantorel/chrome/application_choice.hpp"

namespace vantorel::onboarding {
namespace {

using Kind = common::ExclusionKind;
using Stage = VantorelOnboardingStage;
using overlay::RecallHotKeyModifiers;
using recall_client::ModelDownloadProgress;
using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;
using recall_testing::ManualClock;

QString kindName(Kind kind) {
    return kind == Kind::Application ? QStringLiteral("app") : QStringLiteral("domain");
}

// The privacy callbacks over plain lists, counting what reached them; `hold` keeps each change
// waiting until release().
class FakePrivacy final : public QObject {
    Q_OBJECT
public:
    QStringList apps{"org.example.Notes"};
    QStringList domains;
    QSet<QString> protectedApps{"org.keepassxc.KeePassXC"};
    QStringList calls;
    bool hold = false;

    VantorelOnboardingPrivacyActions actions() {
        auto record = [this](QString call) -> QCoro::Task<> {
            calls << call;
            if (hold) co_await qCoro(this, &FakePrivacy::released);
        };
        return {
            .excludedRules =
                [this](common::ExclusionKind kind) {
                    return kind == common::ExclusionKind::Application ? apps : domains;
                },
            .protectedApps = [this] { return protectedApps; },
            .refresh = [record] { return record("refresh"); },
            .choosableApps = [] { return QStringList{"org.example.Editor"}; },
            .exclude = [record](common::ExclusionKind kind,
                                QString text) { return record("exclude " + kindName(kind) + " " + text); },
            .include = [record](common::ExclusionKind kind,
                                QString rule) { return record("include " + kindName(kind) + " " + rule); },
            .displayName = [](const QString& id) { return id.section('.', -1); },
            .iconPath = [](const QString&) { return std::optional<QString>(); },
            .message = [] { return std::optional<QString>(); },
        };
    }
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// The model callbacks over scripted replies: each status answers the next library of `replies`
// (the last one repeats); downloads are recorded.
struct FakeLibrary {
    std::vector<VantorelOnboardingModelActions::LibraryReply> replies;
    std::size_t next = 0;
    int statusCalls = 0;
    std::vector<std::vector<std::string>> downloads;
    VantorelOnboardingModelActions::LibraryReply downloadReply = ModelLibrary{};
    recall_client::BuildRuntimes runtimes{.modelWorker = true};

    VantorelOnboardingModelActions actions() {
        return {
            .status = [this]() -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> {
                ++statusCalls;
                const auto reply = replies.at(std::min(next, replies.size() - 1));
                ++next;
                co_return reply;
            },
            .download =
                [this](std::vector<std::string> ids) -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> {
                downloads.push_back(std::move(ids));
                co_return downloadReply;
            },
            .runtimes = runtimes,
        };
    }
};

struct FakeCli {
    bool installed = false;
    bool installedAfterInstall = false;
    std::optional<QString> failure;
    int installs = 0;
    VantorelOnboardingCliActions actions() {
        return {
            .status = [this] { return installed ? QStringLiteral("Installed.") : QStringLiteral("Not installed."); },
            .isInstalled = [this] { return installed; },
            .install = [this]() -> QCoro::Task<std::expected<void, QString>> {
                ++installs;
                if (failure) co_return std::unexpected(*failure);
                installed = installedAfterInstall;
                co_return std::expected<void, QString>{};
            },
            .pathExportLine = [] { return QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\""); },
        };
    }
};

ModelPack requiredPack(std::string id, bool present) {
    return {.id = id, .name = "Pack " + id, .present = present, .required = true, .expected_bytes = 1000};
}

ModelLibrary libraryOf(std::vector<ModelPack> packs, std::optional<ModelDownloadProgress> download = std::nullopt) {
    return {.directory = "/models", .packs = std::move(packs), .download = std::move(download)};
}

class OnboardingModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::RecallHotKeyStore hotKeys{settings, overlay::RecallHotKeyStore::defaultStorageKey};
    ManualClock clock;
    FakePrivacy privacy;
    FakeLibrary library;
    FakeCli cli;

    std::unique_ptr<VantorelOnboardingModel> makeModel(bool withPrivacy = true, bool withCli = true,
                                                       bool withModels = true) {
        return std::make_unique<VantorelOnboardingModel>(
            hotKeys, withPrivacy ? std::optional(privacy.actions()) : std::nullopt,
            withCli ? std::optional(cli.actions()) : std::nullopt,
            withModels ? std::optional(library.actions()) : std::nullopt, OnboardingTiming{.sleeper = clock.sleeper()});
    }
    // The models stage alone, entered as the onboarding model enters it.
    std::unique_ptr<OnboardingModelsStage> enterModels() {
        auto stage =
            std::make_unique<OnboardingModelsStage>(library.actions(), std::chrono::milliseconds(350), clock.sleeper());
        stage->enter();
        return stage;
    }
    // Ends what still waits on the clock, so no task outlives the test.
    void TearDown() override {
        clock.advance();
        clock.advance();
    }
};

TEST_F(OnboardingModelTest, TheStageMachineSkipsTheStagesWithoutARecord) {
    library.replies = {libraryOf({})};
    enum Op { advanceHotKey, advancePrivacy, advanceCli, back };
    struct Case {
        bool p, c, m;
        std::vector<Op> ops;
        Stage expected;
    };
    const Case cases[] = {
        {true, true, true, {advanceHotKey}, Stage::Privacy},
        {false, true, true, {advanceHotKey}, Stage::Cli},
        {false, false, true, {advanceHotKey}, Stage::Models},
        {false, false, false, {advanceHotKey}, Stage::HotKey},
        {true, true, true, {advanceHotKey, advancePrivacy}, Stage::Cli},
        {true, false, true, {advanceHotKey, advancePrivacy}, Stage::Models},
        {true, false, false, {advanceHotKey, advancePrivacy}, Stage::Privacy},
        {true, true, true, {advanceHotKey, advancePrivacy, advanceCli}, Stage::Models},
        {true, true, false, {advanceHotKey, advancePrivacy, advanceCli}, Stage::Cli},
        {true, true, true, {advanceHotKey, back}, Stage::HotKey},
        {true, true, true, {advanceHotKey, advancePrivacy, back}, Stage::Privacy},
        {false, true, true, {advanceHotKey, back}, Stage::HotKey},
        {true, true, true, {advanceHotKey, advancePrivacy, advanceCli, back}, Stage::Cli},
        {true, false, true, {advanceHotKey, advancePrivacy, back}, Stage::Privacy},
        {false, false, true, {advanceHotKey, back}, Stage::HotKey},
        // Operations of another stage do nothing.
        {true, true, true, {advancePrivacy, advanceCli, back}, Stage::HotKey},
        {true, true, true, {advanceHotKey, advanceCli, advanceHotKey}, Stage::Privacy},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto model = makeModel(c.p, c.c, c.m);
        for (const auto op : c.ops) {
            switch (op) {
                case advanceHotKey:
                    model->advanceFrom(Stage::HotKey);
                    break;
                case advancePrivacy:
                    model->advanceFrom(Stage::Privacy);
                    break;
                case advanceCli:
                    model->advanceFrom(Stage::Cli);
                    break;
                case back:
                    model->goBack();
                    break;
            }
        }
        EXPECT_EQ(model->stage(), c.expected) << "case " << i;
    }
}

TEST_F(OnboardingModelTest, EnteringAStageRefreshesWhatItShows) {
    library.replies = {libraryOf({requiredPack("asr", false)})};
    auto model = makeModel();
    model->advanceFrom(Stage::HotKey);
    EXPECT_EQ(privacy.calls, QStringList{"refresh"});
    cli.installed = true;
    model->advanceFrom(Stage::Privacy);
    EXPECT_TRUE(model->cliStage()->isInstalled());
    EXPECT_EQ(model->cliStage()->status(), "Installed.");
    model->advanceFrom(Stage::Cli);
    EXPECT_EQ(library.statusCalls, 1);
    ASSERT_TRUE(model->modelsStage()->library());
}

TEST_F(OnboardingModelTest, TheFirstPracticePressCountsAndItsKeyCapFlashes) {
    auto model = makeModel();
    auto* practice = model->hotKeyStage();
    EXPECT_TRUE(practice->registerPractice());
    EXPECT_TRUE(practice->didPractice());
    EXPECT_EQ(practice->highlightedSegments(), (QSet<QString>{"Ctrl", "Shift", "Space"}));
    EXPECT_EQ(practice->pressedSegments(), QSet<QString>{"Space"});
    ASSERT_EQ(clock.requested, std::vector{std::chrono::milliseconds(140)});
    clock.advance();
    EXPECT_TRUE(practice->pressedSegments().isEmpty());
    EXPECT_FALSE(practice->registerPractice());

    // A new shortcut needs a new press, once its recording has ended.
    practice->beginRecording();
    EXPECT_FALSE(practice->didPractice());
    EXPECT_FALSE(practice->registerPractice());
    hotKeys.cancelRecording();
    EXPECT_TRUE(practice->registerPractice());

    model->advanceFrom(Stage::HotKey);
    model->goBack();
    EXPECT_TRUE(practice->didPractice());
    EXPECT_FALSE(practice->highlightedSegments().isEmpty());
}

TEST_F(OnboardingModelTest, PracticeFollowsOnlyTheHotKeysOwnKeysOnTheHotKeyStage) {
    auto model = makeModel();
    auto* practice = model->hotKeyStage();
    practice->updatePracticeModifiers({RecallHotKeyModifiers::shift});
    EXPECT_EQ(practice->pressedSegments(), QSet<QString>{"Shift"});
    practice->updatePracticeModifiers({RecallHotKeyModifiers::shift | RecallHotKeyModifiers::option});
    EXPECT_EQ(practice->pressedSegments(), QSet<QString>{"Shift"});
    practice->updatePracticeKey(49, true);
    practice->updatePracticeModifiers({RecallHotKeyModifiers::command});
    EXPECT_EQ(practice->pressedSegments(), (QSet<QString>{"Ctrl", "Space"}));
    practice->updatePracticeKey(40, true);
    practice->updatePracticeKey(49, false);
    practice->updatePracticeModifiers({});
    EXPECT_TRUE(practice->pressedSegments().isEmpty());
    EXPECT_EQ(practice->highlightedSegments(), (QSet<QString>{"Shift", "Ctrl", "Space"}));

    model->advanceFrom(Stage::HotKey);
    EXPECT_FALSE(practice->registerPractice());
    practice->updatePracticeKey(49, true);
    EXPECT_TRUE(practice->pressedSegments().isEmpty());
}

TEST_F(OnboardingModelTest, LeavingTheHotKeyStageEndsARecording) {
    auto model = makeModel();
    auto* practice = model->hotKeyStage();
    practice->beginRecording();
    ASSERT_TRUE(hotKeys.isRecording());
    practice->updatePracticeKey(49, true);
    EXPECT_TRUE(practice->pressedSegments().isEmpty());
    model->advanceFrom(Stage::HotKey);
    EXPECT_FALSE(hotKeys.isRecording());
    EXPECT_EQ(model->stage(), Stage::Privacy);
}

TEST_F(OnboardingModelTest, PrivacyChangesAreSingleFlightAndProtectedAppsAreNeverRemoved) {
    OnboardingPrivacyStage stage(privacy.actions());
    QSignalSpy changed(&stage, &OnboardingPrivacyStage::changed);
    QCoro::waitFor(stage.includeTask(Kind::Application, "org.keepassxc.KeePassXC"));
    EXPECT_TRUE(privacy.calls.isEmpty());
    EXPECT_EQ(changed.count(), 0);

    privacy.hold = true;
    const auto choices = stage.appChoices();
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].value<chrome::ApplicationChoice>(),
              (chrome::ApplicationChoice{.bundleId = "org.example.Editor", .name = "Editor"}));
    auto first = stage.excludeTask(Kind::Application, "org.example.Editor");
    EXPECT_TRUE(stage.isUpdating());
    QCoro::waitFor(stage.excludeTask(Kind::Application, "org.example.Other"));
    QCoro::waitFor(stage.excludeTask(Kind::WebDomain, " Example.org/path "));
    privacy.release();
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(stage.isUpdating());
    EXPECT_EQ(privacy.calls, QStringList{"exclude app org.example.Editor"});

    privacy.hold = false;
    changed.clear();
    QCoro::waitFor(stage.excludeTask(Kind::WebDomain, " Example.org/path "));
    QCoro::waitFor(stage.includeTask(Kind::WebDomain, "example.org"));
    QCoro::waitFor(stage.includeTask(Kind::Application, "org.example.Notes"));
    EXPECT_EQ(privacy.calls.mid(1), (QStringList{"exclude domain  Example.org/path ", "include domain example.org",
                                                 "include app org.example.Notes"}));
    EXPECT_GE(changed.count(), 3);
    const auto rows = stage.apps();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value<OnboardingExclusionRow>().label, "Notes");
}

TEST_F(OnboardingModelTest, TheCliInstallReportsItsOutcome) {
    struct Case {
        bool installedAfter;
        std::optional<QString> failure;
        QString message;
    };
    const Case cases[] = {
        {true, std::nullopt, "CLI is ready for other agents."},
        {false, std::nullopt, "Installed. Add ~/.local/bin to your PATH if needed."},
        {false, QString("Permission denied: ~/.local/bin"), "Permission denied: ~/.local/bin"},
    };
    for (const auto& c : cases) {
        cli = {.installedAfterInstall = c.installedAfter, .failure = c.failure};
        OnboardingCliStage stage(cli.actions());
        EXPECT_EQ(stage.status(), "Not installed.");
        QCoro::waitFor(stage.installTask());
        EXPECT_EQ(stage.message(), c.message);
        EXPECT_EQ(stage.installFailed(), c.failure.has_value());
        EXPECT_FALSE(stage.isInstalling());
        EXPECT_EQ(stage.isInstalled(), c.installedAfter);
    }
}

TEST_F(OnboardingModelTest, DerivedDownloadValues) {
    const ModelDownloadProgress active{.pack_id = "a", .queued_pack_ids = {"b"}, .bytes = 300, .expected_bytes = 200};
    auto paused = active;
    paused.state = ModelPackState::Paused;
    struct Case {
        std::optional<ModelLibrary> library;
        bool ready;
        std::optional<double> progress;
        std::optional<std::int64_t> percent;
        bool isPaused;
        QSet<QString> scheduled;
        bool unscheduled;
    };
    const auto abc = std::vector{requiredPack("a", false), requiredPack("b", false), requiredPack("c", false)};
    const Case cases[] = {
        {std::nullopt, false, std::nullopt, std::nullopt, false, {}, false},
        {libraryOf({}), true, std::nullopt, std::nullopt, false, {}, false},
        {libraryOf(abc, active), false, 1.0, 100, false, {"a", "b"}, true},
        {libraryOf({requiredPack("a", false), requiredPack("b", false)}, active),
         false,
         1.0,
         100,
         false,
         {"a", "b"},
         false},
        {libraryOf({requiredPack("a", false)}, paused), false, 1.0, 100, true, {}, true},
        {libraryOf({requiredPack("a", true)}, ModelDownloadProgress{.pack_id = "a", .expected_bytes = 0}),
         true,
         std::nullopt,
         std::nullopt,
         false,
         {"a"},
         false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        library = {.replies = {c.library ? VantorelOnboardingModelActions::LibraryReply(*c.library)
                                         : std::unexpected(QString("no daemon"))}};
        auto stage = enterModels();
        stage->stopObservingDownloads();
        EXPECT_EQ(stage->requiredReady(), c.ready) << i;
        EXPECT_EQ(stage->downloadProgress(), c.progress) << i;
        EXPECT_EQ(stage->downloadPercent(), c.percent) << i;
        EXPECT_EQ(stage->downloadPaused(), c.isPaused) << i;
        EXPECT_EQ(stage->scheduledPackIds(), c.scheduled) << i;
        EXPECT_EQ(stage->hasUnscheduledRequiredPacks(), c.unscheduled) << i;
    }
}

TEST_F(OnboardingModelTest, DownloadsSendOnlyTheMissingRequiredPacksNothingCovers) {
    const auto abc = std::vector{requiredPack("a", false), requiredPack("b", false), requiredPack("c", false),
                                 ModelPack{.id = "llm", .required = false}};
    const ModelDownloadProgress active{.pack_id = "a", .queued_pack_ids = {"b"}, .expected_bytes = 10};
    auto paused = active;
    paused.state = ModelPackState::Paused;
    struct Case {
        std::optional<ModelDownloadProgress> download;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {active, {"c"}},
        {paused, {"a", "b", "c"}},
        {std::nullopt, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        library = {.replies = {libraryOf(abc, c.download)}, .downloadReply = libraryOf(abc)};
        auto stage = enterModels();
        stage->stopObservingDownloads();
        QCoro::waitFor(stage->downloadRequiredTask());
        ASSERT_EQ(library.downloads.size(), 1u);
        EXPECT_EQ(library.downloads[0], c.sent);
    }
    library = {.replies = {libraryOf({requiredPack("a", true)})}};
    OnboardingModelsStage ready(library.actions(), std::chrono::milliseconds(350), clock.sleeper());
    QCoro::waitFor(ready.downloadRequiredTask());
    EXPECT_TRUE(library.downloads.empty());
}

// The speech pack is required, but without the worker that runs it this build offers it not.
TEST_F(OnboardingModelTest, ARequiredPackThisBuildCannotRunIsNotAskedFor) {
    auto speech = requiredPack("asr", false);
    speech.capability = "asr";
    const auto packs = std::vector{speech, requiredPack("ocr-extra", false)};
    for (const bool worker : {true, false}) {
        library = {.replies = {libraryOf(packs)}, .downloadReply = libraryOf(packs)};
        library.runtimes.modelWorker = worker;
        auto stage = enterModels();
        stage->stopObservingDownloads();
        QCoro::waitFor(stage->downloadRequiredTask());
        ASSERT_EQ(library.downloads.size(), 1u);
        EXPECT_EQ(library.downloads[0],
                  worker ? (std::vector<std::string>{"asr", "ocr-extra"}) : std::vector<std::string>{"ocr-extra"});
    }
}

// A build without the speech and embedding worker cannot run the required packs: the stage lists
// none and is titled and says there is nothing to download, instead of promising two packs.
TEST_F(OnboardingModelTest, ARequiredPackThisBuildCannotRunIsNeitherListedNorPromised) {
    ModelPack speech = requiredPack("asr", false);
    speech.capability = "asr";
    library.replies = {libraryOf({speech})};
    const QString packs = "Transcription and search use two local model packs. Manage them later in Settings.";
    const QString none =
        "Transcription and semantic search are not part of this build, so there is nothing to "
        "download: search finds the text read on screen.";
    for (const bool worker : {true, false}) {
        library.runtimes.modelWorker = worker;
        library.next = 0;
        OnboardingModelsStage stage(library.actions(), std::chrono::milliseconds(350), clock.sleeper());
        EXPECT_EQ(stage.introText(), packs) << "before the library is known";
        stage.enter();
        EXPECT_EQ(stage.packRows().size(), worker ? 1 : 0);
        EXPECT_EQ(stage.introText(), worker ? packs : none);
        EXPECT_EQ(stage.titleText(), worker ? "Set up local models." : "No models to download.");
    }
}

TEST_F(OnboardingModelTest, FailuresAndReadinessReachTheMessage) {
    const ModelDownloadProgress failed{
        .pack_id = "a", .state = ModelPackState::Failed, .error = std::string("disk full")};
    library = {.replies = {libraryOf({requiredPack("a", false)}, failed)}};
    auto stage = enterModels();
    EXPECT_EQ(stage->message(), "disk full");
    QCoro::waitFor(stage->refreshTask());
    EXPECT_EQ(stage->message(), "disk full");

    library = {.replies = {libraryOf({requiredPack("a", true)})}};
    auto ready = enterModels();
    EXPECT_FALSE(ready->message());  // a plain refresh clears the ready line it set
    EXPECT_EQ(ready->noteText(),
              "The assistant answers through Ollama or another language-model endpoint; set it up in Settings.");

    library = {.replies = {std::unexpected(QString("Could not reach vantoreld"))}};
    auto broken = enterModels();
    EXPECT_EQ(broken->message(), "Could not reach vantoreld");
    EXPECT_FALSE(broken->isLoading());
    EXPECT_FALSE(broken->hasLibrary());
}

TEST_F(OnboardingModelTest, TheMonitorPollsWhileActiveAndAtMostOnceAtATime) {
    const ModelDownloadProgress active{.pack_id = "a", .expected_bytes = 10};
    auto verifying = active;
    verifying.state = ModelPackState::Verifying;
    library = {.replies = {libraryOf({requiredPack("a", false)}, active), libraryOf({requiredPack("a", false)}, active),
                           libraryOf({requiredPack("a", false)}, verifying), libraryOf({requiredPack("a", true)})}};
    auto stage = enterModels();
    EXPECT_TRUE(stage->isDownloading());
    EXPECT_TRUE(stage->isObservingDownloads());
    // Restarts while one runs start nothing new.
    QCoro::waitFor(stage->refreshTask());
    EXPECT_EQ(clock.pending, 1);
    clock.advance();
    EXPECT_EQ(library.statusCalls, 3);
    EXPECT_TRUE(stage->isObservingDownloads());
    EXPECT_EQ(clock.requested.back(), std::chrono::milliseconds(350));
    clock.advance();
    EXPECT_EQ(library.statusCalls, 4);
    EXPECT_FALSE(stage->isDownloading());
    EXPECT_EQ(stage->message(), "Required models are ready.");
    EXPECT_FALSE(stage->isObservingDownloads());
    clock.advance();
    EXPECT_EQ(library.statusCalls, 4);
}

// The daemon keeps a finished pack's record, state ready, until its worker takes the next pack or
// the queue ends: the monitor follows the queue through it.
TEST_F(OnboardingModelTest, TheMonitorFollowsTheQueueThroughAFinishedPack) {
    const ModelDownloadProgress first{.pack_id = "a", .queued_pack_ids = {"b"}, .expected_bytes = 10};
    auto firstReady = first;
    firstReady.state = ModelPackState::Ready;
    const ModelDownloadProgress second{.pack_id = "b", .expected_bytes = 10};
    auto secondReady = second;
    secondReady.state = ModelPackState::Ready;
    const auto missingB = std::vector{requiredPack("a", true), requiredPack("b", false)};
    const auto both = std::vector{requiredPack("a", true), requiredPack("b", true)};
    library = {.replies = {libraryOf({requiredPack("a", false), requiredPack("b", false)}, first),
                           libraryOf(missingB, firstReady), libraryOf(missingB, second), libraryOf(both, secondReady),
                           libraryOf(both)}};
    auto stage = enterModels();
    clock.advance();
    EXPECT_TRUE(stage->isObservingDownloads());
    EXPECT_TRUE(stage->isDownloading());
    EXPECT_FALSE(stage->hasUnscheduledRequiredPacks());  // b is still queued
    EXPECT_EQ(stage->packRows().at(1).value<ModelPackRow>().subtitle, "Waiting to download");
    for (int poll = 0; poll < 3; ++poll) clock.advance();
    EXPECT_EQ(library.statusCalls, 5);
    EXPECT_EQ(stage->message(), "Required models are ready.");
    EXPECT_FALSE(stage->isDownloading());
    EXPECT_FALSE(stage->isObservingDownloads());
}

TEST_F(OnboardingModelTest, TheMonitorStopsWhereTheQueueStops) {
    const ModelDownloadProgress active{.pack_id = "a", .expected_bytes = 10};
    auto with = [&](ModelPackState state, std::optional<std::string> error = std::nullopt) {
        auto record = active;
        record.state = state;
        record.error = std::move(error);
        return record;
    };
    const struct {
        const char* name;
        std::vector<VantorelOnboardingModelActions::LibraryReply> polls;
        int statusCalls;
        std::optional<QString> message;
    } cases[] = {
        {"the last pack ready, then its record gone",
         {libraryOf({requiredPack("a", true)}, with(ModelPackState::Ready)), libraryOf({requiredPack("a", true)})},
         3,
         "Required models are ready."},
        {"paused", {libraryOf({requiredPack("a", false)}, with(ModelPackState::Paused))}, 2, std::nullopt},
        {"failed", {libraryOf({requiredPack("a", false)}, with(ModelPackState::Failed, "disk full"))}, 2, "disk full"},
    };
    for (const auto& c : cases) {
        library = {.replies = {libraryOf({requiredPack("a", false)}, active)}};
        library.replies.insert(library.replies.end(), c.polls.begin(), c.polls.end());
        auto stage = enterModels();
        for (int poll = 0; poll < 4; ++poll) clock.advance();
        EXPECT_EQ(library.statusCalls, c.statusCalls) << c.name;
        EXPECT_EQ(stage->message(), c.message) << c.name;
        EXPECT_FALSE(stage->isObservingDownloads()) << c.name;
    }
}

TEST_F(OnboardingModelTest, LeavingTheModelsStageStopsWatchingAndALateReplyDoesNotRestartIt) {
    const ModelDownloadProgress active{.pack_id = "a", .expected_bytes = 10};
    library = {.replies = {libraryOf({requiredPack("a", false)}, active)}};
    auto model = makeModel(false, true, true);
    auto* models = model->modelsStage();
    model->advanceFrom(Stage::HotKey);
    model->advanceFrom(Stage::Cli);
    ASSERT_TRUE(models->isObservingDownloads());
    model->goBack();
    EXPECT_FALSE(models->isObservingDownloads());
    clock.advance();
    EXPECT_EQ(library.statusCalls, 1);
    QCoro::waitFor(models->refreshTask());
    EXPECT_FALSE(models->isObservingDownloads());
    model->advanceFrom(Stage::Cli);
    EXPECT_TRUE(models->isObservingDownloads());
    EXPECT_EQ(clock.pending, 1);
}

}  // namespace
}  // namespace vantorel::onboarding

#include "vantorel_onboarding_model_test.moc"
