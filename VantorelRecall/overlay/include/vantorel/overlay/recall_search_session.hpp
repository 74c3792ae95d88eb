// One search's hits grouped into frames, one per moment, newest moment first, with the selected
// frame and the bar's position and tally texts. A plain value: safe on any thread.
#pragma once

#include "vantorel/recall_client/recall_records.hpp"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::overlay {

struct SearchFrame {
    std::string momentId;
    std::int64_t capturedAtMs = 0;
    std::vector<recall_client::RecallSearchHit> hits;
    bool operator==(const SearchFrame&) const = default;
};

struct RecallSearchSession {
    std::string query;
    std::vector<SearchFrame> frames;
    int totalHits = 0;
    int selectedIndex = 0;

    // None when no hit names a moment.
    static std::optional<RecallSearchSession> make(std::string query, std::vector<recall_client::RecallSearchHit> hits);
    // This session without the frames `drops` picks, the selection on the same frame, or on the
    // next older one left when that frame goes; none when no frame is left.
    std::optional<RecallSearchSession> without(const std::function<bool(const SearchFrame&)>& drops) const;
    int steppedIndex(int step) const;
    const SearchFrame* selectedFrame() const;
    QString positionLabel() const;
    QString tallyLabel() const;
    bool operator==(const RecallSearchSession&) const = default;
};

}  // namespace vantorel::overlay
