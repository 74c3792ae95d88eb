// The History window: the day summaries in an ordinary window of their own ("Vantorel History"),
// outside the overlay, over the shared recall store. The window is made on the first show() and
// kept; closing only hides it, and each show() brings it back and refreshes today's summary. The
// panel shows the store's summary history once a page is loaded, else the current day alone; a
// chosen slot opens the overlay on it (openOverlay, set by whoever owns the overlay controller),
// and scrolling to the end loads older days; Escape closes it (an open menu of it first). The
// window's frame is kept across runs, in the settings the composition root hands in.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace vantorel::app {

class HistoryWindowController final : public QObject {
    Q_OBJECT
public:
    // Starts the daemon when needed: the failure's description, or none once it answers.
    using StartDaemon = std::function<QCoro::Task<std::optional<QString>>()>;

    // The window's items read the composition root's `engines`, which outlive the controller, as
    // do `settings`.
    HistoryWindowController(overlay::RecallStore& store, QSettings& settings, StartDaemon startDaemon,
                            const shell::EngineServices& engines, QObject* parent = nullptr);
    ~HistoryWindowController() override;

    void show();

    // What choosing a slot does: shows the overlay on that slot (a DaySlotSummary in the QVariant).
    std::function<void(const QVariant& slot)> openOverlay;

    [[nodiscard]] QQuickWindow* window() const { return window_.get(); }
    [[nodiscard]] summaries::DaySummaryPanelModel& panel() { return panel_; }

    static constexpr const char* frameSettingsKey = "dev.vantorel.history-window";

protected:
    // Escape in the window closes it, as it does any window of this kind, unless a menu of it is
    // open: that closes first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void feedPanel();
    void saveFrame() const;
    QCoro::Task<> refresh();
    QCoro::Task<> loadOlderDays();

    overlay::RecallStore& store_;
    QSettings& settings_;
    StartDaemon startDaemon_;
    const shell::EngineServices& engines_;
    summaries::DaySummaryPanelModel panel_{summaries::DaySummaryPanelModel::Style::Window};
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> root_;
};

}  // namespace vantorel::app
