#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "vantorel/settings/developer_unlock.hpp"
#include "vantorel/settings/download_source.hpp"
#include "vantorel/settings/privacy_catalog.hpp"
#include "vantorel/settings/settings_menu_option.hpp"
#include "vantorel/settings/settings_labels.hpp"
#include "vantorel/settings/transfer_rate.hpp"
#include "vantorel/settings/web_address.hpp"

namespace vantorel::settings {
namespace {

using recall_client::ModelDownloadProgress;
using recall_client::ModelJob;
using recall_client::ModelPack;
using recall_client::ModelPackState;

TEST(SettingsPages, TitlesAndTheSidebarList) {
    EXPECT_EQ(title(VantorelSettingsPage::Models), "AI Models");
    EXPECT_EQ(title(VantorelSettingsPage::Developer), "Developer Options");
    using P = VantorelSettingsPage;
    EXPECT_EQ(visiblePages(false), (std::vector{P::General, P::Models, P::Advanced, P::Diagnostics}));
    EXPECT_EQ(visiblePages(true), (std::vector{P::General, P::Models, P::Advanced, P::Developer, P::Diagnostics}));
    // A developer page that is switched off falls back to Advanced; the others stay.
    EXPECT_EQ(shownPage(P::Developer, false), P::Advanced);
    EXPECT_EQ(shownPage(P::Developer, true), P::Developer);
    EXPECT_EQ(shownPage(P::Diagnostics, false), P::Diagnostics);
}

ModelPack pack(std::string capability, bool present, std::uint64_t bytes, bool required,
               std::optional<std::string> note, ModelPackState state) {
    ModelPack p;
    p.capability = std::move(capability);
    p.present = present;
    p.bytes = bytes;
    p.required = required;
    p.note = std::move(note);
    p.state = state;
    return p;
}

TEST(PackLabels, SubtitleAndStatus) {
    struct Case {
        ModelPack pack;
        const char* subtitle;
        const char* status;
    };
    const Case cases[] = {
        {pack("asr", true, 3'060'000'000, true, "Pinned", ModelPackState::Ready),
         "Transcription \u00b7 3.06 GB \u00b7 Pinned", "Ready"},
        {pack("embedding", false, 0, false, std::nullopt, ModelPackState::NotDownloaded), "Search embeddings",
         "Optional"},
        {pack("llm", true, 0, false, "", ModelPackState::Ready), "Assistant \u00b7 Zero KB", "Ready"},
        {pack("llm", false, 0, true, std::nullopt, ModelPackState::Downloading), "Assistant", "Needed"},
        {pack("llm_vlm", false, 0, false, std::nullopt, ModelPackState::NotDownloaded), "Assistant", "Optional"},
        {pack("ocr", false, 5, false, std::nullopt, ModelPackState::Ready), "Ocr", "Incomplete"},
        {pack("ASR", false, 0, false, std::nullopt, ModelPackState::InUse), "Asr", "Loaded"},
        {pack("vision model", false, 0, false, std::nullopt, ModelPackState::Verifying), "Vision Model", "Verifying"},
        {pack("", false, 0, false, std::nullopt, ModelPackState::Paused), "", "Paused"},
        {pack("llm", true, 1, false, std::nullopt, ModelPackState::Failed), "Assistant \u00b7 1 byte", "Failed"},
        {pack("llm", true, 1, false, std::nullopt, ModelPackState::Incompatible), "Assistant \u00b7 1 byte",
         "Incompatible"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packSubtitle(c.pack), c.subtitle);
        EXPECT_EQ(packStatus(c.pack), c.status) << c.subtitle;
    }
}

TEST(PackLabels, TheModelsRowCountsRequiredPacksNotYetOnDisk) {
    const recall_client::BuildRuntimes withWorker{.modelWorker = true};
    EXPECT_EQ(missingRequiredCount(std::nullopt, withWorker), 0);
    recall_client::ModelLibrary library;
    library.packs = {pack("asr", true, 1, true, std::nullopt, ModelPackState::Ready),
                     pack("embedding", false, 9, true, std::nullopt, ModelPackState::Downloading),
                     pack("llm_vlm", false, 0, false, std::nullopt, ModelPackState::NotDownloaded)};
    EXPECT_EQ(missingRequiredCount(library, withWorker), 1);
    EXPECT_EQ(missingRequiredCount(library, {}), 0) << "without its worker the embedding pack is not needed";
}

TEST(PackLabels, TheFooterSaysWhatIsLeftToFetch) {
    const std::tuple<int, bool, const char*> cases[] = {
        {3, false, "Download Missing (3)"},
        {1, true, "Download Missing (1)"},
        {0, true, "Nothing to Download"},
        {0, false, "All Packs Installed"},
    };
    for (const auto& [count, unavailable, label] : cases) EXPECT_EQ(downloadMissingLabel(count, unavailable), label);
}

TEST(PackLabels, EveryStateOffersAWayOn) {
    struct Case {
        ModelPack pack;
        bool queued;
        PackActions actions;
    };
    const Case cases[] = {
        {pack("llm", false, 0, false, std::nullopt, ModelPackState::NotDownloaded),
         false,
         {"Download", false, false, false}},
        // A staging folder with no download record: resume it or remove it.
        {pack("llm", false, 4096, false, std::nullopt, ModelPackState::NotDownloaded),
         false,
         {"Resume", false, false, true}},
        {pack("llm", false, 0, false, std::nullopt, ModelPackState::Failed), false, {"Resume", false, false, true}},
        {pack("llm", true, 10, false, std::nullopt, ModelPackState::Ready), false, {"", false, false, true}},
        {pack("llm", true, 10, false, std::nullopt, ModelPackState::Incompatible), false, {"", false, false, true}},
        // Still in the queue: removal is refused there, so the row cancels (and retries a failure).
        {pack("llm", false, 10, false, std::nullopt, ModelPackState::Failed), true, {"", true, true, false}},
        {pack("llm", false, 10, false, std::nullopt, ModelPackState::Downloading), true, {"", false, true, false}},
    };
    for (const auto& c : cases) {
        const auto actions = packActions(c.pack, c.queued);
        EXPECT_EQ(actions, c.actions) << packStatus(c.pack) << " queued " << c.queued << ": " << actions.start;
    }
}

TEST(JobLabels, TitlesAndStates) {
    const std::pair<const char*, const char*> titles[] = {
        {"asr", "Qwen3 ASR"}, {"ocr", "OCR"}, {"embedding", "Embeddings"}, {"llm", "Assistant"}, {"vision", "vision"}};
    for (const auto& [capability, text] : titles) {
        ModelJob job;
        job.capability = capability;
        EXPECT_EQ(jobTitle(job), text);
    }
    using T = SettingsTone;
    const std::tuple<const char*, const char*, SettingsTone> states[] = {
        {"done", "OK", T::Positive},       {"failed", "Failed", T::Danger},        {"running", "Running", T::Neutral},
        {"pending", "Queued", T::Neutral}, {"cancelled", "Cancelled", T::Neutral}, {"Done", "Done", T::Neutral}};
    for (const auto& [state, text, tone] : states) {
        EXPECT_EQ(jobStateLabel(state), text);
        EXPECT_EQ(jobStateTone(state), tone) << state;
    }
}

// The menu reads the stored endpoint unless a custom one is being typed; only the mirror's
// address exactly is the mirror.
TEST(DownloadSource, TheMenuShowsTheStoredEndpointsOptionUnlessACustomOneIsTyped) {
    const struct {
        std::string_view endpoint;
        bool editingCustom;
        DownloadSource shown;
    } cases[] = {
        {"", false, DownloadSource::official},
        {"", true, DownloadSource::custom},
        {"https://hf-mirror.com", false, DownloadSource::mirror},
        {"https://hf-mirror.com", true, DownloadSource::custom},
        {"https://hf-mirror.com/", false, DownloadSource::custom},
        {"http://hf-mirror.com", false, DownloadSource::custom},
        {"https://mirror.example.org", false, DownloadSource::custom},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownDownloadSource(c.endpoint, c.editingCustom), c.shown) << c.endpoint << " " << c.editingCustom;
    }
    EXPECT_EQ(optionId(DownloadSource::official), "");
    EXPECT_EQ(optionId(DownloadSource::mirror), kMirrorEndpoint);
    EXPECT_EQ(optionId(DownloadSource::custom), "custom");
    // Only the custom option opens the address field; the others are endpoints to store.
    for (const auto& choice : downloadSourceChoices()) {
        EXPECT_EQ(isCustomOption(choice.id), choice.id == optionId(DownloadSource::custom)) << choice.id;
    }
    EXPECT_FALSE(isCustomOption("Custom"));
    EXPECT_FALSE(isCustomOption("https://mirror.example.org"));
}

// A menu shows the first option carrying the selection's id, and none (-1) for an id no option
// carries, so the menu then shows the selection itself.
TEST(SettingsMenu, TheSelectedOptionIsTheFirstWithTheSelectionsId) {
    const MenuChoice choices[] = {{"", "Official"}, {"a", "A"}, {"b", "B"}, {"a", "A again"}};
    const QVariantList options = menuOptions(choices);
    const struct {
        QString selection;
        int index;
    } cases[] = {{"", 0}, {"a", 1}, {"b", 2}, {"c", -1}, {"A", -1}};
    for (const auto& c : cases) EXPECT_EQ(menuOptionIndex(options, c.selection), c.index) << c.selection.toStdString();
    EXPECT_EQ(menuOptionIndex({}, ""), -1);
}

TEST(DeveloperUnlock, PhraseTimingWithAnInjectedClock) {
    struct Press {
        const char* characters;
        double at;
        bool completes;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        {"in order within 2 s", {{"q", 0, false}, {"u", 1, false}, {"v", 3, false}, {"z", 5, true}}},
        {"a pause of exactly 2 s keeps progress", {{"q", 0, false}, {"u", 2, false}, {"v", 4, false}, {"z", 6, true}}},
        {"a pause of 2.5 s restarts", {{"q", 0, false}, {"u", 1, false}, {"v", 3.5, false}, {"z", 4, false}}},
        {"a repeated first letter restarts at one",
         {{"q", 0, false}, {"q", 0.1, false}, {"u", 0.2, false}, {"v", 0.3, false}, {"z", 0.4, true}}},
        {"upper case counts", {{"Q", 0, false}, {"U", 0.1, false}, {"v", 0.2, false}, {"Z", 0.3, true}}},
        {"two characters at once reset",
         {{"q", 0, false}, {"u", 0.1, false}, {"vz", 0.2, false}, {"v", 0.3, false}, {"z", 0.4, false}}},
        {"an empty press resets", {{"q", 0, false}, {"", 0.1, false}, {"u", 0.2, false}}},
        {"a wrong key breaks the phrase", {{"q", 0, false}, {"u", 0.1, false}, {"1", 0.2, false}, {"v", 0.3, false}}},
        {"a non-ASCII letter breaks it", {{"q", 0, false}, {"\u00fc", 0.1, false}, {"u", 0.2, false}}},
        {"it resets after a match",
         {{"q", 0, false}, {"u", 0, false}, {"v", 0, false}, {"z", 0, true}, {"u", 0, false}, {"v", 0, false}}},
    };
    for (const auto& c : cases) {
        SettingsDeveloperUnlockSequence sequence;
        for (const auto& press : c.presses) {
            EXPECT_EQ(sequence.consume(press.characters, press.at), press.completes)
                << c.name << " at " << press.characters << "@" << press.at;
        }
    }
    SettingsDeveloperUnlockSequence done;
    for (const char* letter : {"q", "u", "v"}) done.consume(letter, 0);
    ASSERT_TRUE(done.consume("z", 1));
    EXPECT_EQ(done.matchedCount, 0);
    EXPECT_EQ(done.lastInputAt, std::nullopt);
    EXPECT_TRUE(SettingsDeveloperUnlockSequence::isPhraseLetter("V"));
    EXPECT_FALSE(SettingsDeveloperUnlockSequence::isPhraseLetter("a"));
    EXPECT_FALSE(SettingsDeveloperUnlockSequence::isPhraseLetter("qu"));
}

std::optional<ModelDownloadProgress> reading(std::string pack, std::uint64_t bytes,
                                             ModelPackState state = ModelPackState::Downloading) {
    ModelDownloadProgress progress;
    progress.pack_id = std::move(pack);
    progress.bytes = bytes;
    progress.state = state;
    return progress;
}

TEST(TransferRate, MovingAverageOfReadingsAtLeast300msApart) {
    struct Step {
        std::optional<ModelDownloadProgress> download;
        double at;
        std::optional<double> rate;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"instant then smoothed",
         {{reading("a", 1'000'000), 0, std::nullopt},
          {reading("a", 4'000'000), 1.5, 2'000'000.0},
          {reading("a", 7'000'000), 2.5, 2'300'000.0}}},
        {"readings closer than 0.3 s keep the older sample",
         {{reading("a", 0), 0, std::nullopt},
          {reading("a", 100), 0.2, std::nullopt},
          {reading("a", 400), 0.4, 1000.0}}},
        {"a clock step backwards holds the rate",
         {{reading("a", 0), 10, std::nullopt}, {reading("a", 1000), 11, 1000.0}, {reading("a", 2000), 9, 1000.0}}},
        {"another pack primes anew",
         {{reading("a", 0), 0, std::nullopt}, {reading("a", 1000), 1, 1000.0}, {reading("b", 5000), 2, std::nullopt}}},
        {"fewer bytes prime anew",
         {{reading("a", 5000), 0, std::nullopt},
          {reading("a", 1000), 1, std::nullopt},
          {reading("a", 2000), 2, 1000.0}}},
        {"verifying, paused or no record empty it",
         {{reading("a", 0), 0, std::nullopt},
          {reading("a", 1000), 1, 1000.0},
          {reading("a", 2000, ModelPackState::Verifying), 2, std::nullopt},
          {reading("a", 3000), 3, std::nullopt},
          {reading("a", 4000), 4, 1000.0},
          {std::nullopt, 5, std::nullopt},
          {reading("a", 5000, ModelPackState::Paused), 6, std::nullopt}}},
    };
    for (const auto& c : cases) {
        DownloadRateEstimator estimator;
        for (const auto& step : c.steps) {
            estimator.update(step.download, step.at);
            ASSERT_EQ(estimator.bytesPerSecond().has_value(), step.rate.has_value()) << c.name << " at " << step.at;
            if (step.rate) {
                EXPECT_DOUBLE_EQ(*estimator.bytesPerSecond(), *step.rate) << c.name << " at " << step.at;
            }
        }
    }
}

TEST(PrivacyCatalog, NamesAndInstalledProtectedApplications) {
    EXPECT_EQ(VantorelPrivacyCatalog::protectedName("com.apple.loginwindow"), "macOS Login Window");
    EXPECT_EQ(VantorelPrivacyCatalog::protectedName("org.keepassxc.keepassxc"), "KeePassXC");
    EXPECT_EQ(VantorelPrivacyCatalog::protectedName("COM.APPLE.LOGINWINDOW"), std::nullopt);
    EXPECT_EQ(VantorelPrivacyCatalog::protectedName("org.example.editor"), std::nullopt);
    const auto installed = VantorelPrivacyCatalog::installedBundleIds(
        {"dev.vantorel.app", "com.bitwarden.desktop", "com.dashlane.Dashlane", "com.dashlane.Dashlane"},
        [](const std::string& id) { return id != "com.bitwarden.desktop"; });
    EXPECT_EQ(installed, (std::vector<std::string>{"com.dashlane.Dashlane", "com.dashlane.Dashlane"}));
}

}  // namespace
}  // namespace vantorel::settings

namespace vantorel::settings {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://mirror.example.org", true},
        {"HTTP://127.0.0.1:11434/v1", true},
        {"http://[::1]:8080", true},
        {"file:///etc/passwd", false},
        {"ftp://host", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:80", false},
        {"https://user@host", false},
        {"https://host name", false},
        {"mirror.example.org", false},
        {"", false},
        {"javascript:alert(1)", false},
        {"https://host\n", false},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(isWebAddress(text), accepted) << text;
}

TEST(WebAddress, ADraftLosesTheBlanksAroundItButKeepsLineBreaks) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  https://mirror.example.org\t", u"https://mirror.example.org"},
        {u"\u00a0\u3000\ufeffhttps://a.example\u2009", u"https://a.example"},
        {u"https://a.example\n", u"https://a.example\n"},
        {u"\r\nhttps://a.example \r", u"\r\nhttps://a.example \r"},
        {u"https://a b.example", u"https://a b.example"},
        {u" \t\v\f ", u""},
        {u"", u""},
    };
    for (const auto& [typed, draft] : cases) {
        EXPECT_EQ(trimmedAddressDraft(QString::fromUtf16(typed)), QString::fromUtf16(draft))
            << QString::fromUtf16(typed).toStdString();
    }
}

}  // namespace
}  // namespace vantorel::settings
