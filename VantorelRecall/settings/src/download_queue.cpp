#include "vantorel/settings/download_queue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vantorel/common/byte_count.hpp"

namespace vantorel::settings {

using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;
using Stage = ModelDownloadQueueItem::Stage;

namespace {

const ModelPack* findPack(const ModelLibrary& library, std::string_view id) {
    const auto it = std::ranges::find(library.packs, id, &ModelPack::id);
    return it == library.packs.end() ? nullptr : &*it;
}

std::optional<Stage> activeStage(ModelPackState state) {
    switch (state) {
        case ModelPackState::Downloading:
            return Stage::downloading;
        case ModelPackState::Verifying:
            return Stage::verifying;
        case ModelPackState::Paused:
            return Stage::paused;
        case ModelPackState::Failed:
            return Stage::failed;
        default:
            return std::nullopt;
    }
}

std::int64_t roundHalfAway(double value) {
    constexpr auto kLimit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

std::string_view rawValue(Stage stage) noexcept {
    switch (stage) {
        case Stage::downloading:
            return "downloading";
        case Stage::verifying:
            return "verifying";
        case Stage::paused:
            return "paused";
        case Stage::waiting:
            return "waiting";
        case Stage::failed:
            return "failed";
    }
    return "waiting";
}

std::string_view ModelDownloadQueueItem::stageLabel() const noexcept {
    switch (stage) {
        case Stage::downloading:
            return "Downloading";
        case Stage::verifying:
            return "Verifying";
        case Stage::paused:
            return "Paused";
        case Stage::waiting:
            return "Waiting";
        case Stage::failed:
            return "Failed";
    }
    return "Waiting";
}

std::string_view queueStageIcon(Stage stage) noexcept {
    switch (stage) {
        case Stage::downloading:
        case Stage::verifying:
            return "arrow.down.circle";
        case Stage::paused:
            return "pause.circle.fill";
        case Stage::waiting:
            return "clock";
        case Stage::failed:
            return "exclamationmark.triangle.fill";
    }
    return "clock";
}

std::optional<double> ModelDownloadQueueItem::fraction() const noexcept {
    if (!expectedBytes || *expectedBytes == 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(bytes) / static_cast<double>(*expectedBytes));
}

std::optional<std::int64_t> ModelDownloadQueueItem::percent() const noexcept {
    const auto value = fraction();
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(*value * 100.0));
}

std::optional<std::string> ModelDownloadQueueItem::sizeText() const {
    if (!expectedBytes || *expectedBytes == 0) return std::nullopt;
    const auto total = common::format_byte_count(*expectedBytes);
    if (stage != Stage::waiting && bytes != 0) return common::format_byte_count(bytes) + " of " + total;
    return total;
}

std::optional<std::string> ModelDownloadQueueItem::etaText() const {
    if (!etaSeconds || !std::isfinite(*etaSeconds) || *etaSeconds < 0) return std::nullopt;
    return durationText(*etaSeconds) + " left";
}

SettingsTone stageTone(Stage stage) noexcept {
    switch (stage) {
        case Stage::paused:
            return SettingsTone::Warning;
        case Stage::failed:
            return SettingsTone::Danger;
        default:
            return SettingsTone::Neutral;
    }
}

std::string queueDetail(const ModelDownloadQueueItem& item, std::optional<double> bytesPerSecond) {
    if (item.stage == Stage::failed) return item.error.value_or("The download failed.");
    std::vector<std::string> parts;
    if (auto size = item.sizeText()) parts.push_back(std::move(*size));
    switch (item.stage) {
        case Stage::downloading:
            if (bytesPerSecond && *bytesPerSecond >= 1) {
                // Whole bytes, capped where the formatter caps every count.
                constexpr double kCap = 9.2e18;
                parts.push_back(common::format_byte_count(static_cast<std::uint64_t>(std::min(*bytesPerSecond, kCap))) +
                                "/s");
            }
            if (auto left = item.etaText()) parts.push_back(std::move(*left));
            break;
        case Stage::verifying:
            parts.emplace_back("Checking each file against its checksum");
            break;
        case Stage::paused:
            parts.emplace_back("Partial files kept");
            break;
        case Stage::waiting:
            parts.emplace_back("starts after the current pack");
            if (auto left = item.etaText()) parts.push_back(std::move(*left));
            break;
        case Stage::failed:
            break;
    }
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += " \u00b7 ";
        out += part;
    }
    return out;
}

std::string durationText(double seconds) {
    const auto s = roundHalfAway(seconds);
    if (s < 10) return "a few seconds";
    if (s < 60) return std::to_string(s) + " sec";
    if (s < 3600) {
        const auto m = roundHalfAway(static_cast<double>(s) / 60.0);
        return m < 2 ? "about a minute" : std::to_string(m) + " min";
    }
    const auto h = s / 3600;
    const auto r = s - 3600 * h;
    return r > 59 ? std::to_string(h) + " hr " + std::to_string(r / 60) + " min" : std::to_string(h) + " hr";
}

std::vector<ModelDownloadQueueItem> downloadQueue(const ModelLibrary& library, std::optional<double> bytesPerSecond) {
    std::vector<ModelDownloadQueueItem> items;
    if (!library.download) return items;
    const auto& download = *library.download;
    const double rate = bytesPerSecond && *bytesPerSecond > 0 ? *bytesPerSecond : 0;
    const auto nameOf = [&](const std::string& id) {
        const auto* pack = findPack(library, id);
        return pack ? pack->name : id;
    };
    const auto expectedOf = [&](const std::string& id) -> std::optional<std::uint64_t> {
        const auto* pack = findPack(library, id);
        return pack ? pack->expected_bytes : std::nullopt;
    };
    double total = 0;
    if (const auto stage = activeStage(download.state)) {
        ModelDownloadQueueItem active{download.pack_id,
                                      nameOf(download.pack_id),
                                      *stage,
                                      download.bytes,
                                      download.expected_bytes ? download.expected_bytes : expectedOf(download.pack_id),
                                      std::nullopt,
                                      download.error};
        if (active.expectedBytes) {
            const auto expected = *active.expectedBytes;
            total = static_cast<double>(expected > active.bytes ? expected - active.bytes : 0);
            if (*stage == Stage::downloading && rate > 0) active.etaSeconds = total / rate;
        }
        items.push_back(std::move(active));
    }
    for (const auto& id : download.queued_pack_ids) {
        ModelDownloadQueueItem waiting{id, nameOf(id), Stage::waiting, 0, expectedOf(id), std::nullopt, std::nullopt};
        if (waiting.expectedBytes) {
            total += static_cast<double>(*waiting.expectedBytes);
            if (rate > 0) waiting.etaSeconds = total / rate;
        }
        items.push_back(std::move(waiting));
    }
    return items;
}

bool isQueued(const ModelLibrary& library, std::string_view packId) {
    if (!library.download) return false;
    const auto& download = *library.download;
    if (std::ranges::find(download.queued_pack_ids, packId) != download.queued_pack_ids.end()) return true;
    return download.pack_id == packId && activeStage(download.state).has_value();
}

std::string packDisplayName(const std::optional<ModelLibrary>& library, const std::optional<std::string>& packId) {
    if (!library || !packId) return "model";
    const auto* pack = findPack(*library, *packId);
    return pack ? pack->name : "model";
}

}  // namespace vantorel::settings
