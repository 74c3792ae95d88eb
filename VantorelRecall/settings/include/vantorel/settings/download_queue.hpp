// The download queue as the settings window lists it: the pack being transferred, then the packs
// waiting behind it, each with its size text and an estimate of the time until it has finished
// at the current transfer rate; and whether a pack is in the queue at all.
// Threading: plain values and pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/settings/settings_tone.hpp"

namespace vantorel::settings {

struct ModelDownloadQueueItem {
    enum class Stage { downloading, verifying, paused, waiting, failed };

    std::string id;
    std::string name;
    Stage stage = Stage::waiting;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> expectedBytes;
    std::optional<double> etaSeconds;
    std::optional<std::string> error;

    [[nodiscard]] bool isRunning() const noexcept { return stage == Stage::downloading || stage == Stage::verifying; }
    [[nodiscard]] bool canPause() const noexcept { return stage == Stage::downloading; }
    [[nodiscard]] bool canResume() const noexcept { return stage == Stage::paused; }
    [[nodiscard]] bool canRetry() const noexcept { return stage == Stage::failed; }
    // The row's last button: a failed pack is dismissed, any other cancelled.
    [[nodiscard]] std::string_view cancelLabel() const noexcept { return canRetry() ? "Dismiss" : "Cancel"; }
    // The progress bar, for every stage but waiting; the percentage beside the pill only while
    // bytes move or are checked (or wait paused) and the size is known.
    [[nodiscard]] bool showsProgress() const noexcept { return stage != Stage::waiting; }
    [[nodiscard]] bool showsPercent() const noexcept {
        return stage != Stage::waiting && stage != Stage::failed && percent().has_value();
    }
    [[nodiscard]] std::string_view stageLabel() const noexcept;
    [[nodiscard]] std::optional<double> fraction() const noexcept;
    [[nodiscard]] std::optional<std::int64_t> percent() const noexcept;
    // "<bytes> of <total>" while transferring, the total alone otherwise; none without a size.
    [[nodiscard]] std::optional<std::string> sizeText() const;
    // durationText of the estimate + " left"; none without a finite, non-negative estimate.
    [[nodiscard]] std::optional<std::string> etaText() const;

    bool operator==(const ModelDownloadQueueItem&) const = default;
};

[[nodiscard]] std::string_view rawValue(ModelDownloadQueueItem::Stage stage) noexcept;
// The row's symbol name (the chrome's icon table maps it to a bundled icon).
[[nodiscard]] std::string_view queueStageIcon(ModelDownloadQueueItem::Stage stage) noexcept;

// The pill tone of a stage: warning for paused, danger for failed, neutral otherwise.
[[nodiscard]] SettingsTone stageTone(ModelDownloadQueueItem::Stage stage) noexcept;
// The row's detail line: the failure for a failed pack; else the size text, then by stage the
// rate ("12.5 MB/s", only from 1 byte a second) and time left, "Checking each file against its
// checksum", "Partial files kept" or "starts after the current pack", joined by " · ".
[[nodiscard]] std::string queueDetail(const ModelDownloadQueueItem& item, std::optional<double> bytesPerSecond);

// "a few seconds", "42 sec", "about a minute", "7 min", "1 hr", "1 hr 1 min".
[[nodiscard]] std::string durationText(double seconds);

// A rate of 0 or less, or none, gives no estimates.
[[nodiscard]] std::vector<ModelDownloadQueueItem> downloadQueue(const recall_client::ModelLibrary& library,
                                                                std::optional<double> bytesPerSecond);
// In the queue: listed among the queued ids, or the current pack while downloading, verifying,
// paused or failed.
[[nodiscard]] bool isQueued(const recall_client::ModelLibrary& library, std::string_view packId);
// The name of the first pack with that id, else the word "model" (used in status texts).
[[nodiscard]] std::string packDisplayName(const std::optional<recall_client::ModelLibrary>& library,
                                          const std::optional<std::string>& packId);

}  // namespace vantorel::settings
