// The application's own accessibility elements as a reader meets them, in process: each kind of
// control reads its role and whether it works and lists each of its actions once; a text field's
// text is edited through its element as typing edits it, and not while the field is off; a
// control held by another is listed below it; a link's and a slider's actions run the view's
// handlers.
#include "vantorel/app_accessibility/accessible_elements.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <memory>

#include <gtest/gtest.h>

#include "vantorel/test_support/eventually.hpp"

namespace vantorel::app {
namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Controls.Basic
Column {
    width: 400
    property int pressed: 0
    property int stepped: 0
    property int edits: 0
    TextField { objectName: "field"; Accessible.name: "Field"; text: "Tokyo"; onTextEdited: parent.edits++ }
    TextField { objectName: "offField"; Accessible.name: "Off field"; text: "Tokyo"; enabled: false }
    TextArea { objectName: "area"; Accessible.name: "Area" }
    TextField { objectName: "secret"; echoMode: TextInput.Password; property string secretFieldName: "Key"; text: "ab" }
    MenuItem { objectName: "offRow"; text: "Copy"; enabled: false }
    ToolButton { objectName: "tool"; text: "Open" }
    ItemDelegate { objectName: "listRow"; text: "English" }
    Item {
        objectName: "link"; width: 40; height: 10
        Accessible.role: Accessible.Link; Accessible.name: "Link"
        Accessible.onPressAction: parent.pressed++
    }
    Item {
        objectName: "slider"; width: 40; height: 10
        readonly property real value: 3
        readonly property real from: 1
        readonly property real to: 5
        Accessible.role: Accessible.Slider; Accessible.name: "Slider"
        Accessible.onIncreaseAction: parent.stepped++
        Accessible.onDecreaseAction: parent.stepped--
    }
    Item {
        objectName: "keyedSlider"; width: 40; height: 10; activeFocusOnTab: true
        property real value: 3
        readonly property real from: 1
        readonly property real to: 5
        readonly property string valueText: "three of five"
        Accessible.role: Accessible.Slider; Accessible.name: "Keyed slider"
        Accessible.onIncreaseAction: value++
        Accessible.onDecreaseAction: value--
    }
    AbstractButton {
        objectName: "row"; width: 100; height: 30; Accessible.name: "Row"
        AbstractButton { objectName: "delete"; width: 20; height: 20; Accessible.name: "Delete" }
    }
}
)";

class AccessibleElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        installAccessibleElements();
        QAccessible::setActive(true);
        QQmlComponent component(&engine_);
        component.setData(kScene, QUrl());
        scene_.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(scene_) << component.errorString().toStdString();
        scene_->setParentItem(window_.contentItem());
        window_.resize(400, 600);
        window_.show();
        ASSERT_TRUE(test_support::eventually([&] {
            QCoreApplication::processEvents();
            return window_.isExposed();
        }));
    }

    QQuickItem* item(const char* name) const { return scene_->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QAccessibleInterface* element(const char* name) const {
        QQuickItem* found = item(name);
        return found ? QAccessible::queryAccessibleInterface(found) : nullptr;
    }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> scene_;
};

TEST_F(AccessibleElementsTest, EachKindReadsItsRoleWhetherItWorksAndEachActionOnce) {
    const struct {
        const char* item;
        QAccessible::Role role;
        bool enabled;
        QStringList actions;
    } cases[] = {
        {"field", QAccessible::EditableText, true, {"SetFocus"}},
        {"offField", QAccessible::EditableText, false, {"SetFocus"}},
        {"area", QAccessible::EditableText, true, {"SetFocus"}},
        {"secret", QAccessible::EditableText, true, {"SetFocus"}},
        {"offRow", QAccessible::MenuItem, false, {"Press"}},
        {"tool", QAccessible::PushButton, true, {"Press", "SetFocus"}},
        {"listRow", QAccessible::ListItem, true, {"Press", "SetFocus"}},
        {"link", QAccessible::Link, true, {"Press"}},
        {"slider", QAccessible::Slider, true, {"Increase", "Decrease"}},
        {"keyedSlider", QAccessible::Slider, true, {"Increase", "Decrease", "SetFocus"}},
    };
    for (const auto& want : cases) {
        SCOPED_TRACE(want.item);
        QAccessibleInterface* read = element(want.item);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), want.role);
        EXPECT_EQ(!read->state().disabled, want.enabled);
        ASSERT_TRUE(read->actionInterface());
        EXPECT_EQ(read->actionInterface()->actionNames(), want.actions);
        // Only a slider has a value; Qt's bridge adds no step of its own to the actions a
        // slider's element lists already.
        EXPECT_EQ(read->valueInterface() != nullptr, want.role == QAccessible::Slider);
    }
    EXPECT_TRUE(element("secret")->state().passwordEdit);
    const QString masked = element("secret")->textInterface()->text(0, -1);
    EXPECT_EQ(masked, QString(2, item("secret")->property("passwordCharacter").toString().front()));
}

// An element read before the view changed what decides its kind is made afresh: a field whose
// text is hidden since reads as a password's, an item given a role of no action as Qt's own.
TEST_F(AccessibleElementsTest, AnElementWhoseKindChangedSinceItWasReadIsMadeAfresh) {
    ASSERT_FALSE(element("field")->state().passwordEdit);
    item("field")->setProperty("echoMode", 2);  // TextInput.Password
    EXPECT_TRUE(element("field")->state().passwordEdit);

    ASSERT_EQ(element("link")->role(), QAccessible::Link);
    QObject* attached = nullptr;
    for (QObject* child : item("link")->children()) {
        if (child->inherits("QQuickAccessibleAttached")) attached = child;
    }
    ASSERT_TRUE(attached);
    attached->setProperty("role", static_cast<int>(QAccessible::StaticText));
    EXPECT_EQ(element("link")->role(), QAccessible::StaticText);
    ASSERT_TRUE(element("link")->actionInterface());
    // Qt's own element adds SetFocus to the press the link's own had alone.
    EXPECT_EQ(element("link")->actionInterface()->actionNames(), (QStringList{"SetFocus", "Press"}));
}

TEST_F(AccessibleElementsTest, AFieldIsEditedThroughItsElementAsTypingEditsItButNotWhileItIsOff) {
    QAccessibleInterface* field = element("field");
    ASSERT_TRUE(field && field->editableTextInterface() && field->textInterface());
    field->editableTextInterface()->insertText(5, QStringLiteral(" office"));
    EXPECT_EQ(item("field")->property("text").toString(), QStringLiteral("Tokyo office"));
    EXPECT_EQ(field->textInterface()->text(0, field->textInterface()->characterCount()),
              QStringLiteral("Tokyo office"));
    field->editableTextInterface()->replaceText(0, 5, QStringLiteral("Osaka"));
    EXPECT_EQ(item("field")->property("text").toString(), QStringLiteral("Osaka office"));
    field->editableTextInterface()->deleteText(5, 12);
    EXPECT_EQ(item("field")->property("text").toString(), QStringLiteral("Osaka"));
    EXPECT_GE(scene_->property("edits").toInt(), 3) << "the view never heard of the edits";

    QAccessibleInterface* area = element("area");
    area->editableTextInterface()->insertText(0, QStringLiteral("Where was I?"));
    EXPECT_EQ(item("area")->property("text").toString(), QStringLiteral("Where was I?"));

    element("offField")->editableTextInterface()->insertText(0, QStringLiteral("x"));
    EXPECT_EQ(item("offField")->property("text").toString(), QStringLiteral("Tokyo"));
}

TEST_F(AccessibleElementsTest, AControlHeldByAnotherIsListedBelowItAndTheViewsHandlersRunTheActions) {
    QAccessibleInterface* row = element("row");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0)->object(), item("delete"));
    EXPECT_EQ(row->indexOfChild(element("delete")), 0);

    element("link")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(scene_->property("pressed").toInt(), 1);
    element("slider")->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    element("slider")->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    element("slider")->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(scene_->property("stepped").toInt(), 1);
}

// A slider reads the value the view gives it within its span, and its steps move it; where the
// view words its value, that is its text.
TEST_F(AccessibleElementsTest, ASliderReadsItsValueAndItsWordingAndItsStepsMoveIt) {
    QAccessibleInterface* slider = element("keyedSlider");
    ASSERT_TRUE(slider && slider->valueInterface());
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 3.0);
    EXPECT_EQ(slider->valueInterface()->minimumValue().toDouble(), 1.0);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toDouble(), 5.0);
    ASSERT_TRUE(slider->textInterface());
    EXPECT_EQ(slider->textInterface()->text(0, -1), QStringLiteral("three of five"));
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("three of five"));
    slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 4.0);
    // One the view does not word has no text.
    EXPECT_EQ(element("slider")->textInterface(), nullptr);
}

}  // namespace
}  // namespace vantorel::app
