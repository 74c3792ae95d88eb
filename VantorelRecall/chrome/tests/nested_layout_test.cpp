#include <gtest/gtest.h>

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <memory>
#include "vantorel/recall_testing/eventually.hpp"

namespace vantorel::chrome {
namespace {

// A row inside a column, as a panel's header stands in its card: "title", "count" (shown while
// `counted` is set) and "end", packed from the left; the card shows while `carded` is set.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Layouts
import Vantorel.Chrome
Item {
    property bool counted: false
    property bool carded: true
    width: 300
    height: 100
    ColumnLayout {
        anchors.fill: parent
        visible: carded
        RowLayout {
            objectName: "row"
            NestedLayout.followsVisibility: true
            Layout.fillWidth: true
            spacing: 6
            Rectangle { objectName: "title"; implicitWidth: 80; implicitHeight: 20 }
            Rectangle { objectName: "count"; visible: counted; implicitWidth: 40; implicitHeight: 20 }
            Rectangle { objectName: "end"; implicitWidth: 30; implicitHeight: 20 }
            Item { Layout.fillWidth: true }
        }
    }
}
)";

// The scene in a window of its own, not yet shown.
class Scene {
public:
    Scene() {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_);
        component.setData(kScene, QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        errors_ = component.errorString().toStdString();
        window_.resize(320, 200);
        if (root_) root_->setParentItem(window_.contentItem());
    }
    ~Scene() { root_.reset(); }

    [[nodiscard]] QQuickItem* root() const { return root_.get(); }
    [[nodiscard]] const std::string& errors() const { return errors_; }
    [[nodiscard]] qreal x(const char* name) const {
        return root_->findChild<QQuickItem*>(QString::fromLatin1(name))->x();
    }
    // Shown, with every polish asked for run.
    bool show() {
        window_.show();
        return QTest::qWaitForWindowExposed(&window_) && recall_testing::settles(window_);
    }

private:
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    std::string errors_;
};

// A child turning visible or hidden, then a resize of the outer layout before that layout's next
// polish: while the window is hidden (no polish runs until it is shown), or in the same turn while
// it is shown; the count's own change, or one made while the card was hidden that takes effect as
// the card shows. The row's children stand where a fresh layout puts them: a count that turned
// visible right of the title, not over it; the end moved into the space of a count that turned
// hidden.
TEST(NestedLayout, ChildrenStandInPlaceAfterAVisibilityChangeAndAResizeBeforeThePolish) {
    struct Case {
        const char* name;
        bool shownFirst;
        bool counted;
        bool underHiddenCard;
    };
    for (const Case& c : {Case{"turns visible, window hidden", false, true, false},
                          Case{"turns hidden, window hidden", false, false, false},
                          Case{"turns visible, window shown", true, true, false},
                          Case{"turns hidden, window shown", true, false, false},
                          Case{"turns visible under the hidden card, window hidden", false, true, true},
                          Case{"turns visible under the hidden card, window shown", true, true, true}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        ASSERT_NE(scene.root(), nullptr) << scene.errors();
        scene.root()->setProperty("counted", !c.counted);
        if (c.shownFirst) {
            ASSERT_TRUE(scene.show());
        }
        if (c.underHiddenCard) scene.root()->setProperty("carded", false);
        scene.root()->setProperty("counted", c.counted);
        scene.root()->setProperty("carded", true);
        scene.root()->setSize(QSizeF(320, 140));
        ASSERT_TRUE(scene.show());

        EXPECT_EQ(scene.x("title"), 0);
        if (c.counted) {
            EXPECT_EQ(scene.x("count"), 86);
            EXPECT_EQ(scene.x("end"), 132);
        } else {
            EXPECT_EQ(scene.x("end"), 86);
        }
    }
}

}  // namespace
}  // namespace vantorel::chrome
