// Loads one view of Vantorel.Chat in a window of its own (offscreen unless the test asks for a
// desktop), with initial properties, collecting every QML warning so that a test can insist
// there are none; it can find items by object name, let bindings and layout settle, and save
// what the window shows. Its engine is given a thumbnail cache and a scroll fence registry of its own.
#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include "vantorel/shell/engine_services.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/scroll_wheel_monitor.hpp"

namespace vantorel::chat::testing {

class ChatViewHarness {
public:
    ChatViewHarness(const QString& fileName, const QVariantMap& properties, QSize windowSize);
    ~ChatViewHarness();

    [[nodiscard]] QQuickItem* view() const { return view_.get(); }
    [[nodiscard]] QQuickWindow& window() { return window_; }
    [[nodiscard]] QQuickItem* find(const QString& objectName) const;
    // Whether the item of that object name exists and is visible.
    [[nodiscard]] bool shows(const char* objectName) const;
    [[nodiscard]] const QStringList& warnings() const { return warnings_; }
    [[nodiscard]] const QString& errors() const { return errors_; }
    void settle();
    // Saves the window's picture to the path in VANTOREL_CHAT_SCREENSHOT_DIR/<name>.png, when set.
    void saveScreenshot(const QString& name);

private:
    QStringList warnings_;
    QString errors_;
    timeline::RecallFrameDecoder decoder_;
    timeline::RecallThumbnailCache thumbnails_{decoder_};
    timeline::ScrollFenceRegistry scrollFences_;
    shell::EngineServices services_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> view_;
};

}  // namespace vantorel::chat::testing
