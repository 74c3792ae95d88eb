#include <gtest/gtest.h>

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <memory>
#include <string>

namespace vantorel::chrome {
namespace {

// A button that opens the chooser, as the exclusions' "Choose App…" does, and one beside it.
constexpr const char* kChooserScene = R"(
import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
Item {
    width: 500
    height: 500
    Row {
        Button { objectName: "before"; text: "Before" }
        Button { id: opener; objectName: "opener"; text: "Choose App"; onClicked: chooser.openFrom(opener) }
    }
    ApplicationChooser {
        id: chooser
        objectName: "chooser"
        applications: []
    }
}
)";

class ChooserScene {
public:
    ChooserScene() {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_);
        component.setData(kChooserScene, QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        errors_ = component.errorString().toStdString();
        window_.resize(500, 500);
        if (root_) root_->setParentItem(window_.contentItem());
    }
    ~ChooserScene() { root_.reset(); }

    [[nodiscard]] QQuickItem* root() const { return root_.get(); }
    [[nodiscard]] const std::string& errors() const { return errors_; }
    [[nodiscard]] QQuickItem* item(const char* name) const {
        return root_->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    [[nodiscard]] QObject* chooser() const { return root_->findChild<QObject*>(QStringLiteral("chooser")); }
    [[nodiscard]] QQuickWindow& window() { return window_; }
    bool show() {
        window_.show();
        window_.requestActivate();
        return QTest::qWaitForWindowActive(&window_);
    }
    void key(Qt::Key key) { QTest::keyClick(&window_, key); }

private:
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    std::string errors_;
};

// The chooser opened from a button gives the keyboard back to it as it closes, drawn with the
// keyboard's ring when Tab had put the keyboard there and without it when a click had.
TEST(ApplicationChooser, GivesTheKeyboardBackToItsOpenerWithTheRingWhenTheKeyboardHadPutItThere) {
    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool ring;
    };
    for (const Case& c : {Case{"tabbed to", Qt::TabFocusReason, true}, Case{"clicked", Qt::MouseFocusReason, false}}) {
        SCOPED_TRACE(c.name);
        ChooserScene scene;
        ASSERT_NE(scene.root(), nullptr) << scene.errors();
        ASSERT_TRUE(scene.show());
        QQuickItem* opener = scene.item("opener");
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(c.reason);
        ASSERT_EQ(opener->property("visualFocus").toBool(), c.ring);
        QMetaObject::invokeMethod(opener, "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.chooser()->property("opened").toBool(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.window().activeFocusItem() != opener; }));
        scene.key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.chooser()->property("visible").toBool(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return scene.window().activeFocusItem() == opener && opener->property("visualFocus").toBool() == c.ring;
        })) << "the keyboard is on "
            << (scene.window().activeFocusItem() ? scene.window().activeFocusItem()->metaObject()->className()
                                                 : "nothing")
            << ", ring " << opener->property("visualFocus").toBool();
    }
}

}  // namespace
}  // namespace vantorel::chrome
