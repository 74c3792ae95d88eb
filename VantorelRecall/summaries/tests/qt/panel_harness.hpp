// Loads DaySummaryPanel.qml alone in an offscreen window over a panel model, collecting every
// QML warning so that a test can insist there are none. Its engine is given an icon lookup that
// knows no application.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <memory>

#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

namespace vantorel::summaries::testing {

class PanelHarness {
public:
    explicit PanelHarness(DaySummaryPanelModel& model);
    ~PanelHarness();

    [[nodiscard]] QQuickItem* panel() const { return panel_.get(); }
    [[nodiscard]] QQuickItem* find(const char* objectName) const;
    [[nodiscard]] const QStringList& warnings() const { return warnings_; }
    [[nodiscard]] QString errors() const { return errors_; }
    [[nodiscard]] QQuickWindow& window() { return window_; }
    [[nodiscard]] chrome::AppIconLookup& icons() { return icons_; }
    // Lets bindings, layout and polish settle.
    void settle();

private:
    QStringList warnings_;
    QString errors_;
    shell::ClientCallPool calls_;
    chrome::AppIconLookup icons_{[](const QString&) { return std::optional<QImage>(); }, calls_};
    shell::EngineServices services_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> panel_;
};

}  // namespace vantorel::summaries::testing
