// The recall screen's day summary, which its QML reaches as `controller.daySummary`: the panel
// model over the store's summaries, whether the panel is expanded (remembered in the settings it
// is handed; a screen handed none keeps it for its own life), and the summary of the playhead's
// day, read once the playhead rests on a new day. A slot chosen in the panel and the panel popped
// out are the screen's to act on (signals).
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vantorel/recall_client/summary_records.hpp"
#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

namespace vantorel::overlay {
class RecallStore;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class RecallDaySummaryBinding : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool expanded READ isExpanded NOTIFY expandedChanged)
    Q_PROPERTY(vantorel::summaries::DaySummaryPanelModel* panel READ panel CONSTANT)

public:
    static constexpr const char* expandedKey = "dev.vantorel.daySummaryExpanded";

    RecallDaySummaryBinding();
    ~RecallDaySummaryBinding() override;

    [[nodiscard]] summaries::DaySummaryPanelModel* panel() { return panel_.get(); }
    void setStore(overlay::RecallStore* store);
    void setHasPopOut(bool popsOut) { panel_->setHasPopOut(popsOut); }

    // Reads whether the panel is expanded from `settings`, which outlive the binding, and keeps
    // each change there.
    void setSettings(QSettings* settings);
    [[nodiscard]] bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    Q_INVOKABLE void toggle() { setExpanded(!expanded_); }

    // The panel follows the effective playhead; the day's summary is read once a scrub ends.
    void follow(std::int64_t playheadMs, int followPulse, bool isScrubbing);

Q_SIGNALS:
    void expandedChanged();
    void slotSelected(const vantorel::summaries::DaySlotSummary& slot);
    // The panel went into the History window; it is collapsed here already.
    void poppedOut();

private:
    void update();

    QPointer<overlay::RecallStore> store_;
    QSettings* settings_ = nullptr;
    std::unique_ptr<summaries::DaySummaryPanelModel> panel_;
    bool expanded_ = true;
    std::string dayTaskKey_;
};

}  // namespace vantorel::recall
