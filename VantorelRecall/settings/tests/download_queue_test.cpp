#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantorel/settings/download_queue.hpp"

namespace vantorel::settings {
namespace {

using recall_client::ModelDownloadProgress;
using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;
using Stage = ModelDownloadQueueItem::Stage;

ModelPack sizedPack(std::string id, std::optional<std::uint64_t> expected) {
    ModelPack pack;
    pack.name = "Pack " + id;
    pack.id = std::move(id);
    pack.expected_bytes = expected;
    return pack;
}

ModelLibrary library(ModelPackState state, std::uint64_t bytes, std::optional<std::uint64_t> expected,
                     std::vector<std::string> queued) {
    ModelLibrary lib;
    lib.packs = {sizedPack("active", 1'000'000'000), sizedPack("A", 2'000'000'000), sizedPack("B", std::nullopt),
                 sizedPack("C", 500'000'000)};
    ModelDownloadProgress download;
    download.pack_id = "active";
    download.state = state;
    download.bytes = bytes;
    download.expected_bytes = expected;
    download.queued_pack_ids = std::move(queued);
    lib.download = download;
    return lib;
}

TEST(DownloadQueue, EstimatesRunUpTheQueue) {
    const auto items =
        downloadQueue(library(ModelPackState::Downloading, 400'000'000, std::nullopt, {"A", "B", "C"}), 20'000'000.0);
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0].name, "Pack active");
    EXPECT_EQ(items[0].expectedBytes, 1'000'000'000U);  // from the library when the record has none
    EXPECT_EQ(items[0].etaText(), "30 sec left");
    EXPECT_EQ(items[0].sizeText(), "400 MB of 1 GB");
    EXPECT_EQ(items[0].percent(), 40);
    EXPECT_EQ(items[1].etaText(), "2 min left");
    EXPECT_EQ(items[1].sizeText(), "2 GB");
    EXPECT_EQ(items[2].etaSeconds, std::nullopt);
    EXPECT_EQ(items[2].sizeText(), std::nullopt);
    EXPECT_EQ(items[3].etaSeconds, 155.0);
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i].stage, Stage::waiting);
}

TEST(DownloadQueue, StagesRatesAndUnknownPacks) {
    // Paused: no estimate of its own, but its remaining bytes count for the packs behind it.
    auto paused = library(ModelPackState::Paused, 300, 1000, {"X"});
    paused.packs.push_back(sizedPack("X", 700));
    auto items = downloadQueue(paused, 100.0);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].stage, Stage::paused);
    EXPECT_EQ(items[0].etaSeconds, std::nullopt);
    EXPECT_TRUE(items[0].canResume());
    EXPECT_EQ(items[1].etaSeconds, 14.0);

    // A finished pack with packs behind it: waiting items only, starting from nothing.
    items = downloadQueue(library(ModelPackState::Ready, 1000, 1000, {"C", "unknown"}), 500'000'000.0);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].etaSeconds, 1.0);
    EXPECT_EQ(items[1].name, "unknown");
    EXPECT_EQ(items[1].etaSeconds, std::nullopt);

    for (const auto rate : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-5.0}}) {
        for (const auto& item : downloadQueue(library(ModelPackState::Downloading, 1, 10, {"A"}), rate)) {
            EXPECT_EQ(item.etaSeconds, std::nullopt);
        }
    }

    // More bytes than expected: nothing remains.
    items = downloadQueue(library(ModelPackState::Downloading, 1200, 1000, {}), 10.0);
    EXPECT_EQ(items[0].etaText(), "a few seconds left");
    EXPECT_EQ(items[0].percent(), 100);
    EXPECT_EQ(items[0].fraction(), 1.0);

    items = downloadQueue(library(ModelPackState::Failed, 0, 1000, {}), 10.0);
    EXPECT_EQ(items[0].stageLabel(), "Failed");
    EXPECT_EQ(items[0].sizeText(), "1 KB");  // nothing transferred: the total alone
    EXPECT_TRUE(items[0].canRetry());

    EXPECT_EQ(downloadQueue(ModelLibrary{}, 10.0).size(), 0U);
}

TEST(DownloadQueue, PercentIsFloored) {
    ModelDownloadQueueItem item{"a", "a", Stage::downloading, 999'999'999, 1'000'000'000, std::nullopt, std::nullopt};
    EXPECT_EQ(item.percent(), 99);
    item.expectedBytes = 0;
    EXPECT_EQ(item.percent(), std::nullopt);
    EXPECT_EQ(item.sizeText(), std::nullopt);
}

TEST(DownloadQueue, DurationTexts) {
    const std::pair<double, const char*> cases[] = {
        {-4, "a few seconds"},    {9.49, "a few seconds"}, {9.5, "10 sec"},      {59.4, "59 sec"},
        {59.5, "about a minute"}, {89, "about a minute"},  {90, "2 min"},        {3599, "60 min"},
        {3600, "1 hr"},           {3659, "1 hr"},          {3660, "1 hr 1 min"}, {7199, "1 hr 59 min"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(durationText(seconds), text) << seconds;
    EXPECT_NE(durationText(1e30).find(" hr"), std::string::npos);  // absurd estimates still read as hours
    ModelDownloadQueueItem item;
    for (const double eta : {std::numeric_limits<double>::infinity(), -1.0, std::nan("")}) {
        item.etaSeconds = eta;
        EXPECT_EQ(item.etaText(), std::nullopt);
    }
    item.etaSeconds = -0.0;
    EXPECT_EQ(item.etaText(), "a few seconds left");
}

TEST(DownloadQueue, DetailLines) {
    using Item = ModelDownloadQueueItem;
    const Item quarter{"a", "a", Stage::downloading, 250'000'000, 1'000'000'000, 60.0, std::nullopt};
    Item waiting{"b", "b", Stage::waiting, 0, std::nullopt, std::nullopt, std::nullopt};
    Item waitingWithEta = waiting;
    waitingWithEta.etaSeconds = 150;
    const struct {
        Item item;
        std::optional<double> rate;
        const char* detail;
    } cases[] = {
        {quarter, 12'500'000.0, "250 MB of 1 GB \u00b7 12.5 MB/s \u00b7 about a minute left"},
        {quarter, std::nullopt, "250 MB of 1 GB \u00b7 about a minute left"},
        {{"a", "a", Stage::downloading, 250'000'000, 1'000'000'000, std::nullopt, std::nullopt}, 0.5, "250 MB of 1 GB"},
        {{"a", "a", Stage::verifying, 10, 10, std::nullopt, std::nullopt},
         5.0,
         "10 bytes of 10 bytes \u00b7 Checking each file against its checksum"},
        {{"a", "a", Stage::paused, 0, 1000, std::nullopt, std::nullopt}, 5.0, "1 KB \u00b7 Partial files kept"},
        {waiting, 5.0, "starts after the current pack"},
        {waitingWithEta, 5.0, "starts after the current pack \u00b7 3 min left"},
        {{"a", "a", Stage::failed, 5, 10, std::nullopt, std::nullopt}, 5.0, "The download failed."},
        {{"a", "a", Stage::failed, 5, 10, std::nullopt, "checksum mismatch"}, 5.0, "checksum mismatch"},
    };
    for (const auto& c : cases) EXPECT_EQ(queueDetail(c.item, c.rate), c.detail);
    EXPECT_EQ(stageTone(Stage::paused), SettingsTone::Warning);
    EXPECT_EQ(stageTone(Stage::failed), SettingsTone::Danger);
    EXPECT_EQ(stageTone(Stage::waiting), SettingsTone::Neutral);
}

// What each row offers: exactly one way on besides its last button, and the progress it shows.
TEST(DownloadQueue, EachStageOffersItsButtonsAndProgress) {
    const struct {
        Stage stage;
        bool retry, resume, pause;
        const char* last;
        bool progress, percent;
    } cases[] = {
        {Stage::downloading, false, false, true, "Cancel", true, true},
        {Stage::verifying, false, false, false, "Cancel", true, true},
        {Stage::paused, false, true, false, "Cancel", true, true},
        {Stage::waiting, false, false, false, "Cancel", false, false},
        {Stage::failed, true, false, false, "Dismiss", true, false},
    };
    for (const auto& c : cases) {
        ModelDownloadQueueItem item{"a", "a", c.stage, 5, 10, std::nullopt, std::nullopt};
        EXPECT_EQ(item.canRetry(), c.retry) << rawValue(c.stage);
        EXPECT_EQ(item.canResume(), c.resume) << rawValue(c.stage);
        EXPECT_EQ(item.canPause(), c.pause) << rawValue(c.stage);
        EXPECT_EQ(item.cancelLabel(), c.last) << rawValue(c.stage);
        EXPECT_EQ(item.showsProgress(), c.progress) << rawValue(c.stage);
        EXPECT_EQ(item.showsPercent(), c.percent) << rawValue(c.stage);
        item.expectedBytes.reset();  // without a size there is no percentage to show
        EXPECT_FALSE(item.showsPercent()) << rawValue(c.stage);
    }
}

TEST(DownloadQueue, MembershipStageIconsAndNames) {
    const auto lib = library(ModelPackState::Verifying, 0, 10, {"A"});
    EXPECT_TRUE(isQueued(lib, "active"));
    EXPECT_TRUE(isQueued(lib, "A"));
    EXPECT_FALSE(isQueued(lib, "C"));
    EXPECT_FALSE(isQueued(library(ModelPackState::Ready, 0, 10, {}), "active"));
    EXPECT_FALSE(isQueued(ModelLibrary{}, "active"));
    EXPECT_EQ(queueStageIcon(Stage::verifying), "arrow.down.circle");
    EXPECT_EQ(queueStageIcon(Stage::paused), "pause.circle.fill");
    EXPECT_EQ(queueStageIcon(Stage::waiting), "clock");
    EXPECT_EQ(queueStageIcon(Stage::failed), "exclamationmark.triangle.fill");
    EXPECT_EQ(packDisplayName(lib, std::string("C")), "Pack C");
    EXPECT_EQ(packDisplayName(lib, std::string("nope")), "model");
    EXPECT_EQ(packDisplayName(std::nullopt, std::string("C")), "model");
    EXPECT_EQ(packDisplayName(lib, std::nullopt), "model");
}

}  // namespace
}  // namespace vantorel::settings
