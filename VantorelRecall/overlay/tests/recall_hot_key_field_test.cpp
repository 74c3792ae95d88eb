// The recorder field over a real store in an offscreen window: what it shows, and what the keys
// pressed while it records do to the store. With VANTOREL_SCREENSHOT_DIR set, the recorder and the
// field are saved there.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QShortcut>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cstdlib>

#include <gtest/gtest.h>

#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/recall_testing/eventually.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::overlay {
namespace {

constexpr int idle = 0, live = 1, pressed = 2;

struct CountingBinding : RecallHotKeyBinding {
    int suspended = 0;
    int resumed = 0;
    void hotKeyBindingSuspend() override { ++suspended; }
    void hotKeyBindingResume() override { ++resumed; }
    bool hotKeyBindingApply(const RecallHotKey&) override { return true; }
};

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (auto* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) found << child;
        collect(child, name, found);
    }
}

class RecallHotKeyFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.setBinding(&binding);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list) warnings << error.toString();
        });
    }

    void load(const QVariantMap& extra = {}) {
        QVariantMap properties{{"store", QVariant::fromValue<QObject*>(&store)}};
        properties.insert(extra);
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Overlay/RecallHotKeyField.qml")));
        ASSERT_NE(view.rootObject(), nullptr) << warnings.join('\n').toStdString();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(480, 160);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    QList<QQuickItem*> items(const QString& name) {
        QList<QQuickItem*> found;
        collect(view.contentItem(), name, found);
        return found;
    }

    QStringList labels(const QString& name) {
        QStringList out;
        for (auto* item : items(name)) out << item->property("label").toString();
        return out;
    }

    void clickField() {
        // Delivered at once; what it queued (the focus moving in) runs before the test looks.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.width() / 2, view.height() / 2));
        QCoreApplication::processEvents();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers, bool release = false) {
        release ? QTest::keyRelease(&view, key, modifiers) : QTest::keyPress(&view, key, modifiers);
        QCoreApplication::processEvents();
    }

    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString(); }

    QTemporaryDir dir;
    QSettings settings{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    RecallHotKeyStore store{settings, QStringLiteral("dev.vantorel.hotkey.v1")};
    CountingBinding binding;
    QQuickView view;
    QStringList warnings;
};

TEST_F(RecallHotKeyFieldTest, SegmentTonesFollowPressedThenHighlight) {
    load({{"pressedSegments", QStringList{"Shift"}}, {"highlightedSegments", QStringList{"Space"}}});
    EXPECT_EQ(labels("segmentKeycap"), (QStringList{"Ctrl", "Shift", "Space"}));
    auto tones = [this] {
        QList<int> out;
        for (auto* item : items("segmentKeycap")) out << item->property("tone").toInt();
        return out;
    };
    EXPECT_EQ(tones(), (QList<int>{idle, pressed, live}));
    view.rootObject()->setProperty("isHighlighted", true);
    EXPECT_EQ(tones(), (QList<int>{live, pressed, live}));
}

// A screen reader reads the shortcut as its keys, one after another, not as one run-together word.
TEST_F(RecallHotKeyFieldTest, TheShortcutIsNamedKeyByKey) {
    load();
    const auto displays = items("hotKeyDisplay");
    ASSERT_EQ(displays.size(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(displays.first());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(),
              "Shortcut Ctrl+Shift+Space. Activate to record a new one.");
}

// The tip that explains the keycaps shows beside them, leaving every keycap in sight.
TEST_F(RecallHotKeyFieldTest, TheTipLeavesTheKeycapsInSight) {
    load();
    QObject* tip = view.rootObject()->findChild<QObject*>(QStringLiteral("hotKeyTip"));
    ASSERT_NE(tip, nullptr);
    QTest::mouseMove(&view, QPoint(view.width() / 2, view.height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, 3000)) << "no tip on hover";
    auto* content = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content && content->parentItem());
    const QRectF tipRect = content->parentItem()->mapRectToScene(content->parentItem()->boundingRect());
    const auto keycaps = items("segmentKeycap");
    ASSERT_EQ(keycaps.size(), 3);
    for (auto* keycap : keycaps) {
        EXPECT_FALSE(tipRect.intersects(keycap->mapRectToScene(keycap->boundingRect())))
            << keycap->property("label").toString().toStdString() << " lies under the tip";
    }
}

TEST_F(RecallHotKeyFieldTest, RecordingShowsHeldModifiersRefusesShortcutsAndCommitsAKey) {
    load();
    QShortcut quit(QKeySequence(QStringLiteral("Ctrl+Q")), &view);
    QSignalSpy quitFired(&quit, &QShortcut::activated);
    clickField();
    ASSERT_TRUE(store.isRecording());
    EXPECT_EQ(binding.suspended, 1);
    ASSERT_EQ(items("hotKeyRecorder").size(), 1);

    key(Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(labels("liveKeycap"), (QStringList{"Shift"}));
    key(Qt::Key_Control, Qt::ShiftModifier);
    EXPECT_EQ(labels("liveKeycap"), (QStringList{"Ctrl", "Shift"}));
    EXPECT_EQ(labels("waitingKeycap"), (QStringList{"…"}));
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("hot-key-recorder.png")));
    }
    key(Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier, true);
    key(Qt::Key_Shift, Qt::ShiftModifier, true);
    EXPECT_TRUE(labels("liveKeycap").isEmpty());
    EXPECT_TRUE(labels("waitingKeycap").isEmpty());

    // A shortcut of the window is the recorder's key press while it records.
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitFired.count(), 0);
    EXPECT_EQ(store.failure(), "Ctrl+Q already belongs to other apps. Add Shift, Alt or Super to make it yours.");
    EXPECT_TRUE(store.isRecording());
    key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(store.isRecording());

    key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(store.displayString(), "Ctrl+Shift+K");
    ASSERT_TRUE(recall_testing::settles(view));
    EXPECT_EQ(labels("segmentKeycap"), (QStringList{"Ctrl", "Shift", "K"}));
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("hot-key-field.png")));
    }
    const auto keycaps = items("segmentKeycap");
    EXPECT_EQ(keycaps.last()->width(), 52);
    EXPECT_EQ(keycaps.last()->height(), 52);
    EXPECT_EQ(binding.resumed, 0);
}

TEST_F(RecallHotKeyFieldTest, EscapeOrLeavingTheRecorderGivesTheOldKeyBack) {
    load({{"size", 1}});
    clickField();
    key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(binding.resumed, 1);
    ASSERT_TRUE(recall_testing::settles(view));
    EXPECT_EQ(items("segmentKeycap").first()->height(), 26);

    clickField();
    ASSERT_TRUE(store.isRecording());
    delete view.rootObject();
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(binding.resumed, 2);
    EXPECT_TRUE(store.isDefault());
}

TEST_F(RecallHotKeyFieldTest, AHostThatStartsRecordingItselfGetsTheSignalInstead) {
    load({{"overridesBeginRecording", true}});
    QSignalSpy asked(view.rootObject(), SIGNAL(beginRecording()));
    clickField();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(store.isRecording());
}

}  // namespace
}  // namespace vantorel::overlay
