#include "panel_harness.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "vantorel/shell/client_call.hpp"
#include "vantorel/recall_testing/eventually.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_SummariesPlugin)

namespace vantorel::summaries::testing {

PanelHarness::PanelHarness(DaySummaryPanelModel& model) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    services_.add(icons_).provideTo(engine_);
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
        for (const auto& warning : list) {
            warnings_.append(warning.toString());
        }
    });
    QQmlComponent component(&engine_);
    component.loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Summaries/DaySummaryPanel.qml")));
    if (component.isError()) {
        errors_ = component.errorString();
        return;
    }
    panel_.reset(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}})));
    if (!panel_) {
        errors_ = component.errorString();
        return;
    }
    window_.resize(392, 600);
    panel_->setParentItem(window_.contentItem());
    window_.show();
    settle();
}

PanelHarness::~PanelHarness() {
    panel_.reset();
    // No icon look-up outlives the lookup.
    calls_.waitForDone();
    QCoreApplication::sendPostedEvents();
}

QQuickItem* PanelHarness::find(const char* objectName) const {
    return panel_ ? panel_->findChild<QQuickItem*>(QString::fromLatin1(objectName)) : nullptr;
}

void PanelHarness::settle() {
    EXPECT_TRUE(recall_testing::laidOut(window_)) << "the panel is not laid out";
}

}  // namespace vantorel::summaries::testing
