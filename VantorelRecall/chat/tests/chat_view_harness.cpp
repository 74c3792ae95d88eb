#include "chat_view_harness.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlComponent>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "vantorel/recall_testing/eventually.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_ChatPlugin)

namespace vantorel::chat::testing {

ChatViewHarness::ChatViewHarness(const QString& fileName, const QVariantMap& properties, QSize windowSize) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    services_.add(thumbnails_).add(scrollFences_).provideTo(engine_);
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
        for (const auto& warning : list) warnings_.append(warning.toString());
    });
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Chat/") + fileName));
    if (component.isError()) {
        errors_ = component.errorString();
        return;
    }
    view_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!view_) {
        errors_ = component.errorString();
        return;
    }
    window_.setColor(Qt::black);
    window_.resize(windowSize);
    view_->setParentItem(window_.contentItem());
    window_.show();
    settle();
}

ChatViewHarness::~ChatViewHarness() {
    view_.reset();
}

namespace {

// Delegates of repeaters and list views have no object parent, so the search follows the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
}

}  // namespace

QQuickItem* ChatViewHarness::find(const QString& objectName) const {
    return view_ ? findItem(view_.get(), objectName) : nullptr;
}

bool ChatViewHarness::shows(const char* objectName) const {
    QQuickItem* item = find(QString::fromLatin1(objectName));
    return item != nullptr && item->isVisible();
}

void ChatViewHarness::settle() {
    EXPECT_TRUE(recall_testing::laidOut(window_)) << "the chat view is not laid out";
}

void ChatViewHarness::saveScreenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("VANTOREL_CHAT_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    settle();
    window_.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace vantorel::chat::testing
