#include "vantorel/overlay/recall_search_session.hpp"

#include <algorithm>
#include <map>

namespace vantorel::overlay {

std::optional<RecallSearchSession> RecallSearchSession::make(std::string query,
                                                             std::vector<recall_client::RecallSearchHit> hits) {
    std::map<std::string, SearchFrame> byMoment;
    int total = 0;
    for (auto& hit : hits) {
        if (hit.moment_id.empty()) continue;
        ++total;
        // A frame takes its time from the first of its hits as they came.
        auto [entry, isNew] = byMoment.try_emplace(hit.moment_id);
        SearchFrame& frame = entry->second;
        if (isNew) {
            frame.momentId = hit.moment_id;
            frame.capturedAtMs = hit.captured_at_ms;
        }
        frame.hits.push_back(std::move(hit));
    }
    if (total == 0) return std::nullopt;
    RecallSearchSession session{std::move(query), {}, total, 0};
    for (auto& [id, frame] : byMoment) {
        std::stable_sort(frame.hits.begin(), frame.hits.end(),
                         [](const auto& a, const auto& b) { return a.score > b.score; });
        session.frames.push_back(std::move(frame));
    }
    std::stable_sort(session.frames.begin(), session.frames.end(), [](const auto& a, const auto& b) {
        if (a.capturedAtMs != b.capturedAtMs) return a.capturedAtMs > b.capturedAtMs;
        return a.momentId < b.momentId;
    });
    return session;
}

std::optional<RecallSearchSession> RecallSearchSession::without(
    const std::function<bool(const SearchFrame&)>& drops) const {
    RecallSearchSession kept{query, {}, 0, 0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (drops(frames[i])) continue;
        if (static_cast<int>(i) < selectedIndex) ++kept.selectedIndex;
        kept.totalHits += static_cast<int>(frames[i].hits.size());
        kept.frames.push_back(frames[i]);
    }
    if (kept.frames.empty()) return std::nullopt;
    kept.selectedIndex = std::min(kept.selectedIndex, static_cast<int>(kept.frames.size()) - 1);
    return kept;
}

int RecallSearchSession::steppedIndex(int step) const {
    if (frames.empty()) return 0;
    return std::clamp(selectedIndex + step, 0, static_cast<int>(frames.size()) - 1);
}

const SearchFrame* RecallSearchSession::selectedFrame() const {
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(frames.size())) return nullptr;
    return &frames[static_cast<std::size_t>(selectedIndex)];
}

QString RecallSearchSession::positionLabel() const {
    return QString::number(selectedIndex + 1) + QLatin1Char('/') + QString::number(frames.size());
}

QString RecallSearchSession::tallyLabel() const {
    const QString matches =
        totalHits == 1 ? QStringLiteral("1 match") : QString::number(totalHits) + QStringLiteral(" matches");
    const QString frameText =
        frames.size() == 1 ? QStringLiteral("1 frame") : QString::number(frames.size()) + QStringLiteral(" frames");
    return matches + QString::fromUtf8(" · ") + frameText;
}

}  // namespace vantorel::overlay
