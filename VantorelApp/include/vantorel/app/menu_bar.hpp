// The application's permanent handle: a tray icon whose brightness says whether recording runs,
// whose tooltip names the hot key, and whose menu opens the application or the settings, pauses
// or resumes capture, deletes the last hour and quits. Requests go through a new client on the
// supervisor's socket each; failures are logged (source "menu") and change nothing.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QPainterPath>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPainter;
class QSystemTrayIcon;

namespace vantorel::app {

class VantorelMenuBar final : public QObject {
    Q_OBJECT
public:
    static VantorelMenuBar& shared();
    ~VantorelMenuBar() override;

    void install();
    void refresh();
    // Removes the tray icon (the application's last clean-up).
    void remove();

    void setRecording(bool recording);
    [[nodiscard]] bool isRecording() const noexcept { return recording_; }
    // The hot key's display text, "Ctrl+Shift+Space" until the overlay registers its own.
    void setShortcutText(const QString& text);

    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] QString pauseTitle() const;
    [[nodiscard]] QMenu* menu() const noexcept { return menu_.get(); }

    // What "Open Vantorel" and "Settings…" do; the overlay and settings controllers set them.
    std::function<void()> openVantorel;
    std::function<void()> openSettings;
    // After "Delete Last Hour" succeeded: whoever shows the timeline loads it again in full.
    std::function<void()> historyCleared;

    void toggleCapture();
    void deleteLastHour();

    // The 18 × 18 icon drawn from its two strokes, light over a dark edge, at the given opacity.
    static QIcon drawIcon(qreal opacity);
    // The glyph's two strokes in its 18 × 18 space, y pointing down.
    static std::array<QPainterPath, 2> glyphStrokes();
    // Both strokes in `colour` (the second at 0.58 of its alpha) with round caps and joins.
    static void paintGlyph(QPainter& painter, const QColor& colour, qreal width);

Q_SIGNALS:
    void quitRequested();

private:
    VantorelMenuBar() = default;

    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    QAction* pauseItem_ = nullptr;
    bool recording_ = false;
    QString shortcut_ = QStringLiteral("Ctrl+Shift+Space");
};

}  // namespace vantorel::app
