#include "vantorel/onboarding/onboarding_values.hpp"

#include <gtest/gtest.h>

namespace vantorel::onboarding {
namespace {

using overlay::RecallHotKey;
using overlay::RecallHotKeyModifiers;
using recall_client::ModelDownloadProgress;
using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;

TEST(VantorelGreetingTest, TheHourPicksTheLine) {
    const std::pair<int, const char*> cases[] = {
        {-1, "Still up?"},     {0, "Still up?"},        {4, "Still up?"},        {5, "Good morning."},
        {11, "Good morning."}, {12, "Good afternoon."}, {16, "Good afternoon."}, {17, "Good evening."},
        {21, "Good evening."}, {22, "Still up?"},       {23, "Still up?"},       {24, "Still up?"},
    };
    for (const auto& [hour, text] : cases) EXPECT_EQ(VantorelGreeting::text(hour), text) << hour;
    EXPECT_EQ(VantorelGreeting::now(QDateTime(QDate(2026, 3, 1), QTime(18, 30))), "Good evening.");
}

TEST(HotKeyHintTest, TheFirstRowThatHoldsWins) {
    const RecallHotKey defaultKey;
    const RecallHotKey ctrlSpace{.keyCode = 49, .modifiers = {RecallHotKeyModifiers::command}};
    const RecallHotKey superSpace{.keyCode = 49, .modifiers = {RecallHotKeyModifiers::control}};
    const RecallHotKey superAltSpace{.keyCode = 49,
                                     .modifiers = {RecallHotKeyModifiers::control | RecallHotKeyModifiers::option}};
    struct Case {
        QString failure;
        bool recording;
        bool practiced;
        RecallHotKey key;
        QString symbol;
        HotKeyHintTone tone;
    };
    using T = HotKeyHintTone;
    const Case cases[] = {
        {"X11 wouldn't hand over it.", true, true, ctrlSpace, "exclamationmark.circle", T::Accent},
        {{}, true, true, defaultKey, "dot.radiowaves.left.and.right", T::Tertiary},
        {{}, false, true, ctrlSpace, "checkmark.circle.fill", T::Success},
        {{}, false, false, ctrlSpace, "exclamationmark.triangle", T::Warning},
        {{}, false, false, superSpace, "exclamationmark.triangle", T::Warning},
        {{}, false, false, superAltSpace, "hand.point.up.left", T::Tertiary},
        {{}, false, false, defaultKey, "hand.point.up.left", T::Tertiary},
    };
    for (const auto& c : cases) {
        const auto hint = hotKeyHint(c.failure, c.recording, c.practiced, c.key);
        EXPECT_EQ(hint.symbol, c.symbol) << c.key.displayString().toStdString();
        EXPECT_EQ(hint.tone, c.tone) << c.key.displayString().toStdString();
    }
    EXPECT_EQ(hotKeyHint({}, false, false, defaultKey).text, "Try it — I'll wait.");
    EXPECT_EQ(hotKeyHint("refused", true, false, defaultKey).text, "refused");
    EXPECT_EQ(hotKeyHint({}, false, false, ctrlSpace).text, *ctrlSpace.systemConflictNote());
}

ModelPack pack(std::string id, bool present, std::optional<std::uint64_t> expected = std::nullopt) {
    return {.id = id, .name = "Pack " + id, .present = present, .required = true, .expected_bytes = expected};
}

TEST(ModelPackRowTest, TheFirstRuleThatAppliesGivesTheSubtitle) {
    auto library = [](std::optional<ModelDownloadProgress> download) {
        return std::optional(ModelLibrary{.packs = {pack("a", false), pack("b", false)}, .download = download});
    };
    const ModelDownloadProgress downloadingA{
        .pack_id = "a", .queued_pack_ids = {"b"}, .bytes = 50, .expected_bytes = 200};
    auto pausedA = downloadingA;
    pausedA.state = ModelPackState::Paused;
    auto verifyingA = downloadingA;
    verifyingA.state = ModelPackState::Verifying;
    auto failedA = downloadingA;
    failedA.state = ModelPackState::Failed;
    auto readyA = downloadingA;
    readyA.state = ModelPackState::Ready;
    struct Case {
        ModelPack pack;
        std::optional<ModelLibrary> library;
        QString subtitle;
        QString symbol;
        bool activity;
    };
    const Case cases[] = {
        {pack("a", true), library(downloadingA), "Installed", "checkmark.circle.fill", false},
        {pack("b", true), library(downloadingA), "Installed", "checkmark.circle.fill", false},
        {pack("a", false), library(downloadingA), "Downloading · 25%", "arrow.down.circle", true},
        {pack("a", false), library(pausedA), "Paused · 25%", "arrow.down.circle", false},
        {pack("a", false), library(verifyingA), "Verifying files", "arrow.down.circle", true},
        {pack("b", false), library(downloadingA), "Waiting to download", "clock", false},
        {pack("b", false), library(pausedA), "Download · size unavailable", "arrow.down.circle", false},
        {pack("b", false), library(readyA), "Waiting to download", "clock", false},
        {pack("a", false, 84'100'000), library(failedA), "Download · 84.1 MB", "arrow.down.circle", false},
        {pack("a", false, 3'060'000'000), std::nullopt, "Download · 3.06 GB", "arrow.down.circle", false},
    };
    for (const auto& c : cases) {
        const auto row = modelPackRow(c.pack, c.library);
        EXPECT_EQ(row.subtitle, c.subtitle) << c.subtitle.toStdString();
        EXPECT_EQ(row.symbol, c.symbol) << c.subtitle.toStdString();
        EXPECT_EQ(row.showsActivity, c.activity) << c.subtitle.toStdString();
    }
    const ModelDownloadProgress unknownTotal{.pack_id = "a", .bytes = 50};
    EXPECT_EQ(modelPackRow(pack("a", false), library(unknownTotal)).subtitle, "Downloading · 0%");
}

TEST(ModelPackNameTest, AnyPackOfTheLibraryNamesTheDownloadElseModel) {
    ModelLibrary library{.packs = {pack("a", false), {.id = "llm", .name = "Assistant", .required = false}}};
    EXPECT_EQ(modelPackName("llm", library), "Assistant");
    EXPECT_EQ(modelPackName("gone", library), "model");
    EXPECT_EQ(modelPackName("a", std::nullopt), "model");
    EXPECT_EQ(modelDownloadLine({.pack_id = "a", .state = ModelPackState::Verifying}, library), "Verifying Pack a…");
    EXPECT_EQ(modelDownloadLine({.pack_id = "x"}, library), "Downloading model…");
}

TEST(ModelStageNoteTest, TheNoteFollowsTheDownloadAndNeverOffersTheLocalAssistant) {
    struct Case {
        const char* message;
        bool downloading;
        bool paused;
        QString note;
    };
    const Case cases[] = {
        {"disk full", true, false, "disk full"},
        {nullptr, true, true, "Close anytime. Downloads continue in the background."},
        {nullptr, false, true, "Paused. Resume here or manage downloads in Settings."},
        {nullptr, false, false,
         "The assistant answers through Ollama or another language-model endpoint; set it up in Settings."},
    };
    for (const auto& c : cases) {
        ModelStageState state;
        if (c.message) state.message = QString::fromUtf8(c.message);
        state.isDownloading = c.downloading;
        state.isPaused = c.paused;
        EXPECT_EQ(modelStageNote(state), c.note);
    }
}

// The models footer's group and the key action together, as the footer's button and Return read them.
TEST(OnboardingKeyActionTest, TheModelsFooterAndItsKeyActionFollowTheLibraryAndTheDownload) {
    using F = ModelsFooter;
    using A = OnboardingKeyAction;
    struct Case {
        ModelsStageFacts facts;
        F footer;
        A action;
    };
    const Case cases[] = {
        {{.isLoading = true}, F::None, A::none},
        {{}, F::CheckAgain, A::none},
        {{.hasLibrary = true, .hasUnscheduledRequiredPacks = true}, F::Choose, A::downloadModels},
        {{.hasLibrary = true, .isStartingDownload = true, .hasUnscheduledRequiredPacks = true}, F::Choose, A::none},
        {{.hasLibrary = true}, F::Choose, A::none},
        {{.hasLibrary = true, .isLoading = true, .requiredReady = true}, F::Ready, A::finish},
        // A download under way wins over everything else, a finished library included.
        {{.hasLibrary = true, .isDownloading = true, .requiredReady = true}, F::Downloading, A::finish},
        {{.isDownloading = true, .hasUnscheduledRequiredPacks = true}, F::Downloading, A::finish},
    };
    for (const auto& c : cases) {
        const auto index = &c - cases;
        EXPECT_EQ(modelsFooter(c.facts), c.footer) << index;
        EXPECT_EQ(onboardingKeyAction(VantorelOnboardingStage::Models, c.facts), c.action) << index;
    }

    // The earlier stages' key buttons never depend on the models.
    const std::pair<VantorelOnboardingStage, A> stages[] = {
        {VantorelOnboardingStage::HotKey, A::continueFromHotKey},
        {VantorelOnboardingStage::Privacy, A::advanceFromPrivacy},
        {VantorelOnboardingStage::Cli, A::continueFromCli},
    };
    for (const auto& [stage, action] : stages) EXPECT_EQ(onboardingKeyAction(stage, {}), action);
}

}  // namespace
}  // namespace vantorel::onboarding
