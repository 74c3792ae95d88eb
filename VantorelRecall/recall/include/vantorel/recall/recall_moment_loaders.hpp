// The loads that follow the moment the recall screen shows: its text (screen text and what was
// heard, which the timeline leaves out), the search highlight (the moment's recognised lines
// matched against the query, boxed where the settled still inks them) and, while the
// accessibility page is open, the moment's accessibility snapshot. Each is a keyed task whose
// run loads through a load scope of the screen: the screen's end leaves a run touching nothing.
// Threading: GUI thread; the fetches run through the repository's client calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/recall/ocr_highlight.hpp"
#include "vantorel/recall/recall_moment_texts.hpp"
#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/shell/keyed_task.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

namespace vantorel::overlay {
class RecallImageRepository;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class RecallMomentLoaders {
public:
    // What the screen shows, as its refresh sees it.
    struct Shown {
        // The moment as listed, without its text; none while there is none to show.
        const recall_client::RecallMoment* moment = nullptr;
        const overlay::RecallSearchSession* search = nullptr;
        bool isScrubbing = false;
        bool showsAccessibilityPage = false;
    };

    // The still the screen settled on, when it is the shown moment's: the highlight is boxed
    // where that still inks the matched words.
    struct SettledOnShown {
        std::string momentID;
        QString stillID;
    };

    // `screen` is what the loads are for; `changed` tells it that what they hold changed;
    // `settled` says where its still settled, at the time the highlight is placed.
    RecallMomentLoaders(const QObject& screen, std::function<void()> changed,
                        std::function<std::optional<SettledOnShown>()> settled);

    void setRepository(overlay::RecallImageRepository* repository);
    void setStills(timeline::RecallDecodedImageCache* stills) { stills_ = stills; }

    // Starts the loads whose key the shown moment changed, and ends the snapshot's when the
    // accessibility page closes.
    void follow(const Shown& shown);
    // Boxes the matched words again, for the still that settled.
    void placeHighlight();
    [[nodiscard]] bool hasHighlightLines() const { return !highlightLines_.empty(); }

    [[nodiscard]] const MomentTexts* texts(const std::string& momentID) const { return texts_.find(momentID); }
    [[nodiscard]] const std::vector<HighlightBox>& highlightRegions() const { return highlightRegions_; }
    // The highlight boxes in a view of that size (QRectF, from the top left).
    [[nodiscard]] QVariantList highlightRects(const std::optional<timeline::SettledStill>& settled, double viewWidth,
                                              double viewHeight) const;
    // Empty, the loading marker (isLoadingSnapshot) or the snapshot.
    [[nodiscard]] const std::string& snapshot() const { return snapshot_; }
    [[nodiscard]] bool isLoadingSnapshot() const;

    // Forgets the texts, the highlight and the snapshot, and ends their loads.
    void clear();

private:
    QCoro::Task<> loadHighlightRegions(std::string momentID, std::string query);
    QCoro::Task<> loadMomentTexts(std::string momentID, shell::CancellationToken token);
    QCoro::Task<> loadAccessibilitySnapshot(std::string artifactID, shell::CancellationToken token);

    const QObject* screen_;
    std::function<void()> changed_;
    std::function<std::optional<SettledOnShown>()> settled_;
    QPointer<overlay::RecallImageRepository> repository_;
    timeline::RecallDecodedImageCache* stills_ = nullptr;

    std::vector<HighlightBox> highlightRegions_;
    // The shown moment's recognised lines and the query they were matched against.
    std::vector<recall_client::OcrRegion> highlightLines_;
    std::string highlightQuery_;
    std::optional<std::string> highlightMomentID_;
    // What the next highlight run loads: the moment and the query its key was made of, none
    // when it loads nothing.
    struct HighlightAsk {
        std::string momentID;
        std::string query;
    };
    std::optional<HighlightAsk> highlightAsk_;
    bool highlightWhileScrubbing_ = false;
    std::string highlightTaskKey_;
    mutable RecallMomentTexts texts_;
    std::string snapshot_;

    shell::KeyedTask<std::string> highlightTask_;
    shell::KeyedTask<std::string> textTask_;
    shell::KeyedTask<std::string> snapshotTask_;
};

}  // namespace vantorel::recall
