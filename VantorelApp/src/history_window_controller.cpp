#include "vantorel/app/history_window_controller.hpp"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "vantorel/chrome/open_popup.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

const QUrl panelUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Summaries/DaySummaryPanel.qml"));

}  // namespace

HistoryWindowController::HistoryWindowController(overlay::RecallStore& store, QSettings& settings,
                                                 StartDaemon startDaemon, const shell::EngineServices& engines,
                                                 QObject* parent)
    : QObject(parent), store_(store), settings_(settings), startDaemon_(std::move(startDaemon)), engines_(engines) {
    connect(&store_, &overlay::RecallStore::summariesChanged, this, &HistoryWindowController::feedPanel);
    // Only the playhead: the days are rebuilt when they change, not on every scrub step.
    connect(&store_, &overlay::RecallStore::playheadChanged, this, [this] {
        if (window_) panel_.setPlayheadMs(store_.playheadMs());
    });
    connect(&panel_, &summaries::DaySummaryPanelModel::slotSelected, this,
            [this](const summaries::DaySlotSummary& slot) {
                if (openOverlay) openOverlay(QVariant::fromValue(slot));
            });
    connect(&panel_, &summaries::DaySummaryPanelModel::loadMoreRequested, this, [this] { loadOlderDays(); });
}

HistoryWindowController::~HistoryWindowController() {
    // The panel's view goes before the window and the engine that made it.
    root_.reset();
    window_.reset();
}

void HistoryWindowController::show() {
    if (!window_) makeWindow();
    window_->show();
    window_->raise();
    window_->requestActivate();
    refresh();
}

void HistoryWindowController::makeWindow() {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engines_.provideTo(*engine_);
    auto window = std::make_unique<QQuickWindow>();
    // Closing only hides the window; its frame is kept for the next run each time.
    connect(window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) saveFrame();
    });
    window->installEventFilter(this);
    window->setTitle(QStringLiteral("Vantorel History"));
    window->setColor(QColor::fromRgbF(0.045F, 0.04F, 0.05F, 1.0F));
    window->setMinimumSize(QSize(360, 320));
    const QRect frame = settings_.value(QLatin1String(frameSettingsKey)).toRect();
    const QScreen* screen = frame.isValid() ? QGuiApplication::screenAt(frame.center()) : nullptr;
    if (screen) {
        window->setGeometry(frame);
    } else {
        window->resize(440, 640);
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            const QRect available = primary->availableGeometry();
            window->setPosition(available.center() - QPoint(220, 320));
        }
    }
    QQmlComponent component(engine_.get(), panelUrl);
    root_.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&panel_)}})));
    if (!root_) {
        shell::VantorelLog::error("history window: " + component.errorString().toStdString());
    } else {
        root_->setParentItem(window->contentItem());
        const auto fill = [item = root_.get(), content = window->contentItem()] { item->setSize(content->size()); };
        connect(window->contentItem(), &QQuickItem::widthChanged, root_.get(), fill);
        connect(window->contentItem(), &QQuickItem::heightChanged, root_.get(), fill);
        fill();
    }
    window_ = std::move(window);
    feedPanel();
}

bool HistoryWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !chrome::openPopupHasTheKeys(*window_)) {
        window_->close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void HistoryWindowController::feedPanel() {
    if (!window_) return;
    panel_.setHistoryOrDay(store_.summaryHistory(), store_.daySummary());
    panel_.setPlayheadMs(store_.playheadMs());
    panel_.setNowMs(common::now_ms());
    panel_.setHasMore(store_.summaryHistoryHasMore());
    panel_.setIsLoadingMore(store_.isLoadingSummaryHistory());
    panel_.setFollowPulse(0);
}

void HistoryWindowController::saveFrame() const {
    if (!window_) return;  // being destroyed
    settings_.setValue(QLatin1String(frameSettingsKey), window_->geometry());
}

QCoro::Task<> HistoryWindowController::refresh() {
    const shell::WaitScope scope(this);
    auto start = startDaemon_;
    const auto started = co_await scope.wait(start());
    if (!started) co_return;
    if (const auto& failure = *started) {
        store_.reportFailure(*failure);
        co_return;
    }
    co_await store_.loadDaySummary(common::now_ms(), true);
}

QCoro::Task<> HistoryWindowController::loadOlderDays() {
    co_await store_.loadOlderSummaryHistory();
}

}  // namespace vantorel::app
