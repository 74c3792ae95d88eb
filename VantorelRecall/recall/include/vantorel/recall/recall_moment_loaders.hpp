// The loads that follow the moment the recall screen shows: its text (screen text and what was
// heard, which the timeline leaves out) and, while the accessibility page is open, the moment's
// accessibility snapshot (the search highlight is RecallSearchHighlight's). Each is a keyed task
// whose run loads through a load scope of the screen: the screen's end leaves a run touching
// nothing.
// Threading: GUI thread; the fetches run through the repository's client calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>
#include <string>

#include "vantorel/recall/recall_moment_texts.hpp"
#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/shell/keyed_task.hpp"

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
        bool isScrubbing = false;
        bool showsAccessibilityPage = false;
    };

    // `screen` is what the loads are for; `changed` tells it that what they hold changed.
    RecallMomentLoaders(const QObject& screen, std::function<void()> changed);

    void setRepository(overlay::RecallImageRepository* repository);

    // Starts the loads whose key the shown moment changed, and ends the snapshot's when the
    // accessibility page closes.
    void follow(const Shown& shown);

    [[nodiscard]] const MomentTexts* texts(const std::string& momentID) const { return texts_.find(momentID); }
    // Empty, the loading marker (isLoadingSnapshot) or the snapshot.
    [[nodiscard]] const std::string& snapshot() const { return snapshot_; }
    [[nodiscard]] bool isLoadingSnapshot() const;

    // Forgets the texts and the snapshot, and ends their loads.
    void clear();

private:
    QCoro::Task<> loadMomentTexts(std::string momentID, shell::CancellationToken token);
    QCoro::Task<> loadAccessibilitySnapshot(std::string artifactID, shell::CancellationToken token);

    const QObject* screen_;
    std::function<void()> changed_;
    QPointer<overlay::RecallImageRepository> repository_;

    mutable RecallMomentTexts texts_;
    std::string snapshot_;

    shell::KeyedTask<std::string> textTask_;
    shell::KeyedTask<std::string> snapshotTask_;
};

}  // namespace vantorel::recall
