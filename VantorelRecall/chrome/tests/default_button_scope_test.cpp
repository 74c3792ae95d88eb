#include <gtest/gtest.h>

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <memory>

namespace vantorel::chrome {
namespace {

// A prompt's footer: "Cancel", the default "OK", a switch, a field that leaves Return alone and
// one that takes it; each press is counted on the root.
constexpr const char* kFooter = R"(
import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
DefaultButtonScope {
    property int defaults: 0
    property int cancels: 0
    property int oks: 0
    property int submits: 0
    width: 400
    height: 100
    focus: true
    onDefaultAction: { defaults += 1; ok.clicked() }
    Row {
        Button { objectName: "cancel"; text: "Cancel"; onClicked: cancels += 1 }
        Button { id: ok; objectName: "ok"; text: "OK"; onClicked: oks += 1 }
        Switch { objectName: "switch" }
        TextField { objectName: "field"; width: 60 }
        TextField {
            objectName: "submitting"
            width: 60
            Keys.onReturnPressed: submits += 1
        }
    }
}
)";

class Footer {
public:
    Footer() {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_);
        component.setData(kFooter, QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        errors_ = component.errorString().toStdString();
        window_.resize(400, 100);
        if (root_) root_->setParentItem(window_.contentItem());
    }
    ~Footer() { root_.reset(); }

    [[nodiscard]] QQuickItem* root() const { return root_.get(); }
    [[nodiscard]] const std::string& errors() const { return errors_; }
    bool show() {
        window_.show();
        window_.requestActivate();
        return QTest::qWaitForWindowActive(&window_);
    }
    // Gives the named control (or, for "", the scope itself) the focus, as Tab (or a click) would.
    void focus(const char* name, Qt::FocusReason reason = Qt::TabFocusReason) {
        QQuickItem* item = *name ? root_->findChild<QQuickItem*>(QString::fromLatin1(name)) : root_.get();
        item->forceActiveFocus(reason);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window_, &release);
    }
    [[nodiscard]] int count(const char* name) const { return root_->property(name).toInt(); }
    [[nodiscard]] bool switchedOn() const {
        return root_->findChild<QQuickItem*>("switch")->property("checked").toBool();
    }

private:
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    std::string errors_;
};

// Return and Enter press the button focused from the keyboard, whichever is the default; only with
// the focus on no such button (the scope itself, a field that leaves Return alone, a button that a
// click left the focus on, which shows no ring) do they go to the default, and a control that takes
// Return keeps it.
TEST(DefaultButtonScope, ReturnPressesTheFocusedButtonAndTheDefaultOnlyWhereNoButtonHasTheFocus) {
    struct Case {
        const char* focus;
        Qt::Key key;
        int cancels;
        int oks;
        int defaults;
        int submits;
        Qt::FocusReason reason = Qt::TabFocusReason;
    };
    for (const Case& c : {Case{"cancel", Qt::Key_Return, 1, 0, 0, 0}, Case{"cancel", Qt::Key_Enter, 1, 0, 0, 0},
                          Case{"cancel", Qt::Key_Space, 1, 0, 0, 0}, Case{"ok", Qt::Key_Return, 0, 1, 0, 0},
                          Case{"", Qt::Key_Return, 0, 1, 1, 0}, Case{"field", Qt::Key_Enter, 0, 1, 1, 0},
                          Case{"submitting", Qt::Key_Return, 0, 0, 0, 1},
                          Case{"cancel", Qt::Key_Return, 0, 1, 1, 0, Qt::MouseFocusReason}}) {
        SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key) + " " + std::to_string(c.reason));
        Footer scene;
        ASSERT_NE(scene.root(), nullptr) << scene.errors();
        ASSERT_TRUE(scene.show());
        scene.focus(c.focus, c.reason);
        scene.key(c.key);
        EXPECT_EQ(scene.count("cancels"), c.cancels);
        EXPECT_EQ(scene.count("oks"), c.oks);
        EXPECT_EQ(scene.count("defaults"), c.defaults);
        EXPECT_EQ(scene.count("submits"), c.submits);
    }
}

// Return presses a checkable button as Space does, so a switch toggles; a held key presses once,
// and Return with a modifier held is not the scope's.
TEST(DefaultButtonScope, ReturnTogglesASwitchOncePerPressAndLeavesModifiedReturns) {
    Footer scene;
    ASSERT_NE(scene.root(), nullptr) << scene.errors();
    ASSERT_TRUE(scene.show());
    scene.focus("switch");
    scene.key(Qt::Key_Return);
    EXPECT_TRUE(scene.switchedOn());
    scene.key(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_TRUE(scene.switchedOn()) << "a held Return pressed the switch again";
    scene.focus("");
    scene.key(Qt::Key_Return, Qt::ControlModifier);
    scene.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(scene.count("defaults"), 0);
}

}  // namespace
}  // namespace vantorel::chrome
