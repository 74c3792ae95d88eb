#include "vantorel/app/menu_bar.hpp"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidgetAction>

#include <cstdio>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app_accessibility/accessible_elements.hpp"
#include "vantorel/app_install/vantorel_mark.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

using recall_client::UnixSocketDaemonClient;
using shell::VantorelLog;

// The width of the dark edge around each light stroke of the tray icon.
constexpr qreal kGlyphEdge = 1.0;
// The widest the problem's row grows: a longer problem takes more lines.
constexpr int kProblemRowWidth = 380;
// Room for the rounding of a line's width, so that a line that fits is not wrapped.
constexpr int kProblemRowSlack = 8;
// The most characters of a problem the row shows, some eight lines at its widest: a failed start
// carries the daemon's last lines of output, which would push the menu's other rows off the
// screen. The tooltip has the whole of it.
constexpr qsizetype kProblemRowLength = 480;

}  // namespace

VantorelMenuBar::VantorelMenuBar(const DaemonSupervisor& supervisor, overlay::UserRecordingPause& userPause)
    : supervisor_(supervisor), userPause_(userPause) {}

VantorelMenuBar::~VantorelMenuBar() = default;

QIcon VantorelMenuBar::drawIcon(qreal opacity) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(18 * scale, 18 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setOpacity(opacity);
        // Light strokes over a dark edge: an X11 tray tints nothing, and its panel may be dark
        // or light.
        VantorelMark::paint(painter, QColor(0, 0, 0, 190), 1.55 + 2 * kGlyphEdge);
        VantorelMark::paint(painter, QColor(255, 255, 255), 1.55);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void VantorelMenuBar::install() {
    if (statusItem_) {
        refresh();
        return;
    }
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    menu_ = std::make_unique<QMenu>();
    menu_->setAccessibleName(QStringLiteral("Vantorel"));
    // The problem is drawn as a label that wraps, so it shows whole however long it is; a reader
    // reads the row's own text, which is the same.
    auto* problem = new QWidgetAction(menu_.get());
    problemLabel_ = new QLabel;
    problemLabel_->setWordWrap(true);
    problemLabel_->setEnabled(false);
    problemLabel_->setContentsMargins(12, 4, 12, 4);
    problemLabel_->setFont(menu_->font());
    problem->setDefaultWidget(problemLabel_);
    problem->setEnabled(false);
    menu_->addAction(problem);
    problemItem_ = problem;
    askAgainItem_ = menu_->addAction(QString(), this, [this] {
        if (askAgain) askAgain();
    });
    problemSeparator_ = menu_->addSeparator();
    menu_->addAction(QStringLiteral("Open Vantorel"), this, [this] {
        if (openVantorel) {
            openVantorel();
        }
    });
    auto* settings = menu_->addAction(QStringLiteral("Settings…"), this, [this] {
        if (openSettings) {
            openSettings();
        }
    });
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    menu_->addSeparator();
    pauseItem_ = menu_->addAction(QStringLiteral("Pause Capture"), this, [this] { toggleCapture(); });
    menu_->addAction(QStringLiteral("Delete Last Hour"), this, [this] { deleteLastHour(); });
    menu_->addSeparator();
    auto* quit = menu_->addAction(QStringLiteral("Quit Vantorel"), this, [this] { Q_EMIT quitRequested(); });
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    statusItem_->setContextMenu(menu_.get());
    exposeTrayIcon(statusItem_.get());
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && openVantorel) {
            openVantorel();
        }
    });
    refresh();
    std::printf("Vantorel: menu extra installed visible=%s button=%s\n", statusItem_->isVisible() ? "true" : "false",
                QSystemTrayIcon::isSystemTrayAvailable() ? "true" : "false");
    std::fflush(stdout);
}

QString VantorelMenuBar::toolTip() const {
    // A request that failed says so beside what the overlay last told, never instead of it: a
    // pause refused while recording leaves the icon saying it records.
    const QString& why = requestFailure_.isEmpty() ? problem_ : requestFailure_;
    const QString beside = why.isEmpty() ? QString() : QStringLiteral(": ") + why;
    if (!problem_.isEmpty() || (!isRecording() && !why.isEmpty())) {
        return QStringLiteral("Vantorel is not recording: ") + why + opening();
    }
    switch (session_) {
        case CaptureSession::recording:
            return QStringLiteral("Vantorel is recording") + beside + opening();
        case CaptureSession::waiting:
            return QStringLiteral("Vantorel is waiting to record") + beside + opening();
        case CaptureSession::none:
            break;
    }
    return QStringLiteral("Vantorel is paused") + opening();
}

QString VantorelMenuBar::opening() const {
    return QStringLiteral(" · press ") + shortcut_ + QStringLiteral(" to open");
}

QString VantorelMenuBar::problemTitle() const {
    const QString& why = requestFailure_.isEmpty() ? problem_ : requestFailure_;
    if (why.isEmpty()) return {};
    QString title = why.left(1).toUpper() + why.mid(1);
    if (title.size() > kProblemRowLength) {
        // Cut between words where there is a space to cut at.
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '), kProblemRowLength - 1);
        title = title.left(space > kProblemRowLength / 2 ? space : kProblemRowLength - 1).trimmed() +
                QStringLiteral("\u2026");
    }
    return title;
}

QString VantorelMenuBar::pauseTitle() const {
    return isRecording() ? QStringLiteral("Pause Capture") : QStringLiteral("Resume Capture");
}

void VantorelMenuBar::refresh() {
    if (!statusItem_) {
        return;
    }
    statusItem_->setIcon(drawIcon(session_ == CaptureSession::recording && problem_.isEmpty() ? 1.0 : 0.46));
    statusItem_->setVisible(true);
    statusItem_->setToolTip(toolTip());
    const QString problemRow = problemTitle();
    problemItem_->setText(problemRow);
    problemLabel_->setText(problemRow);
    // One line as wide as it needs, up to the row's widest; past it, more lines.
    const QMargins margins = problemLabel_->contentsMargins();
    problemLabel_->setFixedWidth(qMin(QFontMetrics(problemLabel_->font()).horizontalAdvance(problemRow) +
                                          margins.left() + margins.right() + kProblemRowSlack,
                                      kProblemRowWidth));
    problemItem_->setVisible(!problemRow.isEmpty());
    askAgainItem_->setText(askAgainTitle_);
    askAgainItem_->setVisible(!askAgainTitle_.isEmpty());
    problemSeparator_->setVisible(!problemRow.isEmpty() || !askAgainTitle_.isEmpty());
    pauseItem_->setText(pauseTitle());
}

void VantorelMenuBar::remove() {
    if (statusItem_) {
        statusItem_->hide();
    }
    statusItem_.reset();
    menu_.reset();
    problemItem_ = nullptr;
    problemLabel_ = nullptr;
    askAgainItem_ = nullptr;
    problemSeparator_ = nullptr;
    pauseItem_ = nullptr;
}

void VantorelMenuBar::setCaptureState(CaptureSession session, const QString& problem) {
    // A failed request is shown until the overlay tells a state other than the one it failed in.
    if (session != session_ || problem != problem_) requestFailure_.clear();
    session_ = session;
    problem_ = problem;
    refresh();
}

void VantorelMenuBar::setAskAgainTitle(const QString& title) {
    askAgainTitle_ = title;
    refresh();
}

void VantorelMenuBar::setShortcutText(const QString& text) {
    shortcut_ = text;
    refresh();
}

void VantorelMenuBar::failToggle(const char* doing, const recall_client::ClientError& error) {
    VantorelLog::error(error.description(), "menu");
    requestFailure_ = QString::fromLatin1(doing) + QString::fromStdString(error.description());
    refresh();
    toggled();
}

void VantorelMenuBar::toggled() {
    if (captureChanged) captureChanged();
}

void VantorelMenuBar::toggleCapture() {
    [[maybe_unused]] auto toggling = sendCaptureToggle(supervisor_.client(), isRecording());
}

QCoro::Task<> VantorelMenuBar::sendCaptureToggle(UnixSocketDaemonClient daemon, bool pausing) {
    const shell::LoadScope scope(supervisor_.calls(), this);
    if (pausing) {
        const auto stopped = co_await scope.call(
            [](UnixSocketDaemonClient& stopping) { return stopping.recordStop(std::string("menu")); }, daemon);
        if (!stopped) co_return;
        if (!*stopped) {
            failToggle("capture could not pause: ", stopped->error());
            co_return;
        }
    } else {
        const auto started =
            co_await scope.call([](UnixSocketDaemonClient& starting) { return starting.recordStart(); }, daemon);
        if (!started) co_return;
        if (!*started) {
            failToggle("capture could not resume: ", started->error());
            co_return;
        }
    }
    userPause_.set(pausing);
    requestFailure_.clear();
    refresh();
    toggled();
}

void VantorelMenuBar::deleteLastHour() {
    [[maybe_unused]] auto deleting = clearLastHour(supervisor_.client());
}

QCoro::Task<> VantorelMenuBar::clearLastHour(UnixSocketDaemonClient daemon) {
    const shell::LoadScope scope(supervisor_.calls(), this);
    const auto cleared = co_await scope.call(
        [](UnixSocketDaemonClient& clearing) { return clearing.clearHistory(recall_client::HistoryScope::lastHour); },
        daemon);
    if (!cleared) co_return;
    const auto& reply = *cleared;
    if (!reply) {
        VantorelLog::error(reply.error().description(), "menu");
        co_return;
    }
    VantorelLog::info("deleted " + std::to_string(reply->deleted) + " moments from the last hour", "menu");
    if (historyCleared) historyCleared();
}

}  // namespace vantorel::app
