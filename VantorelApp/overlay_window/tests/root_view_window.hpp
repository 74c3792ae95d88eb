// The real root view in a window as wide as a screen, over the root view's fixture, with a
// settings controller of the test's that says only whether it is presented.
#pragma once

#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <cmath>
#include <functional>

#include "root_view_fixture.hpp"

namespace vantorel::app_overlay::root_view_testing {

// The settings controller's one property the root view reads.
class SettingsPresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
public:
    bool isPresented() const { return presented_; }
    void setPresented(bool presented) {
        presented_ = presented;
        Q_EMIT isPresentedChanged();
    }
Q_SIGNALS:
    void isPresentedChanged();

private:
    bool presented_ = false;
};

// The real root view over the fixture's models, in a window as wide as a screen.
class RootViewWindowTest : public RootViewFixture {
protected:
    explicit RootViewWindowTest(bool withDaemon = true) : RootViewFixture(withDaemon) {}
    void SetUp() override {
        finishOnboarding();
        install();
        if (fake_.path() == socketPath_) {
            ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
        }
        window_.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        screens_.engines.provideTo(*window_.engine());
        window_.setInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(&root_)},
                                      {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings_)}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/AppOverlay/VantorelRootView.qml")));
        ASSERT_TRUE(window_.rootObject()) << window_.errors().value(0).toString().toStdString();
        window_.resize(1280, 800);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        screen_ = qobject_cast<recall::RecallViewController*>(root_.recallScreen());
        ASSERT_TRUE(screen_);
    }
    QQuickItem* item(const char* name) const {
        return window_.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // The focusable control inside one of the chrome's round buttons.
    QQuickItem* chromeButton(const char* name) const {
        auto* glass = item(name);
        return glass ? glass->findChild<QQuickItem*>(QStringLiteral("iconButton")) : nullptr;
    }
    QRectF sceneRect(const QQuickItem& shown) const {
        return shown.mapRectToScene(QRectF(0, 0, shown.width(), shown.height()));
    }
    // The window resized to `width` and drawn, once its query bar is centred again (and `also`
    // holds, when given).
    bool laidOutAt(int width, const std::function<bool()>& also = {}) {
        window_.resize(width, 800);
        const QQuickItem* bar = item("queryBar");
        const bool settled = bar && eventually([&] {
                                 return window_.rootObject()->width() == width && (!also || also()) &&
                                        std::abs(sceneRect(*bar).center().x() - width / 2.0) < 1;
                             });
        // Laid out as drawn.
        window_.grabWindow();
        return settled;
    }
    bool searchInHistory(const QString& query) {
        control_.setSearchQuery(query);
        root_.submitQuery();
        return eventually([&] { return !root_.isLive() && control_.hasSearchSession(); });
    }

    SettingsPresence settings_;
    QQuickView window_;
    recall::RecallViewController* screen_ = nullptr;
};

class FailureCardWindowTest : public RootViewWindowTest {
protected:
    FailureCardWindowTest() : RootViewWindowTest(false) {}
};

}  // namespace vantorel::app_overlay::root_view_testing
