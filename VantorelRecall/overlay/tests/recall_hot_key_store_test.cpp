#include "vantorel/overlay/recall_hot_key_store.hpp"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

constexpr auto storageKey = "dev.vantorel.hotkey.v1";

struct RecordingBinding : RecallHotKeyBinding {
    int suspended = 0;
    int resumed = 0;
    QList<RecallHotKey> applied;
    bool accepts = true;
    void hotKeyBindingSuspend() override { ++suspended; }
    void hotKeyBindingResume() override { ++resumed; }
    bool hotKeyBindingApply(const RecallHotKey& key) override {
        applied << key;
        return accepts;
    }
};

class RecallHotKeyStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
};

TEST_F(RecallHotKeyStoreTest, FirstStartHasTheDefaultAndWritesNothing) {
    RecallHotKeyStore store(settings, storageKey);
    EXPECT_TRUE(store.isDefault());
    EXPECT_EQ(store.displayString(), "Ctrl+Shift+Space");
    EXPECT_FALSE(settings.contains(storageKey));
}

TEST_F(RecallHotKeyStoreTest, UnreadableStoredValuesGiveTheDefaultAndStayUntouched) {
    for (const QVariant& stored : {QVariant(QStringLiteral(R"({"keyCode":40,"modifiers":8,"keyLabel":"K"})")),
                                   QVariant(QByteArray(R"({"keyCode":40,"modifiers":8})")),
                                   QVariant(QByteArray(R"({"keyCode":70000,"modifiers":8,"keyLabel":"K"})"))}) {
        settings.setValue(storageKey, stored);
        RecallHotKeyStore store(settings, storageKey);
        EXPECT_TRUE(store.isDefault()) << stored.toString().toStdString();
        EXPECT_EQ(settings.value(storageKey), stored);
    }
}

TEST_F(RecallHotKeyStoreTest, AStoredKeyWithAnExtraBitLoadsUnchanged) {
    settings.setValue(storageKey, QByteArray(R"({"keyCode":49,"modifiers":28,"keyLabel":"Space"})"));
    RecallHotKeyStore store(settings, storageKey);
    EXPECT_EQ(store.hotKey().modifiers.rawValue, 28);
    EXPECT_FALSE(store.isDefault());
    EXPECT_EQ(store.segments(), (QStringList{"Ctrl", "Shift", "Space"}));
}

TEST_F(RecallHotKeyStoreTest, RecordingSuspendsOnceAndCancelWhileIdleResumesNothing) {
    RecordingBinding binding;
    RecallHotKeyStore store(settings, storageKey);
    store.setBinding(&binding);
    store.cancelRecording();
    EXPECT_EQ(binding.resumed, 0);
    QSignalSpy recording(&store, &RecallHotKeyStore::isRecordingChanged);
    store.beginRecording();
    store.beginRecording();
    EXPECT_EQ(binding.suspended, 1);
    EXPECT_EQ(recording.count(), 1);
    store.cancelRecording();
    EXPECT_EQ(binding.resumed, 1);
    EXPECT_FALSE(store.isRecording());
}

TEST_F(RecallHotKeyStoreTest, CommittingTheCurrentKeyEndsRecordingWithoutApplyOrWrite) {
    RecordingBinding binding;
    RecallHotKeyStore store(settings, storageKey);
    store.setBinding(&binding);
    store.beginRecording();
    EXPECT_TRUE(store.commit(RecallHotKey::defaultKey()));
    EXPECT_TRUE(binding.applied.isEmpty());
    EXPECT_EQ(binding.resumed, 1);
    EXPECT_FALSE(settings.contains(storageKey));
}

TEST_F(RecallHotKeyStoreTest, ARefusedKeyLeavesEverythingAndSaysWhy) {
    RecordingBinding binding;
    binding.accepts = false;
    RecallHotKeyStore store(settings, storageKey);
    store.setBinding(&binding);
    store.beginRecording();
    EXPECT_FALSE(store.commit(RecallHotKey{40, {11}, "K"}));
    EXPECT_TRUE(store.isDefault());
    EXPECT_TRUE(store.isRecording());
    EXPECT_EQ(store.failure(), "X11 wouldn't hand over Ctrl+Alt+Super+K. Try another combination.");
    EXPECT_FALSE(settings.contains(storageKey));
    EXPECT_EQ(binding.resumed, 0);
}

TEST_F(RecallHotKeyStoreTest, AnAcceptedKeyIsStoredAndReadBack) {
    RecordingBinding binding;
    {
        RecallHotKeyStore store(settings, storageKey);
        store.setBinding(&binding);
        store.beginRecording();
        EXPECT_TRUE(store.recordKeyPress(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
        EXPECT_FALSE(store.isRecording());
        EXPECT_EQ(store.displayString(), "Ctrl+Alt+K");
        EXPECT_EQ(binding.resumed, 0);
    }
    EXPECT_EQ(settings.value(storageKey).toByteArray(), QByteArray(R"({"keyCode":40,"keyLabel":"K","modifiers":10})"));
    RecallHotKeyStore reread(settings, storageKey);
    EXPECT_EQ(reread.hotKey(), (RecallHotKey{40, {10}, "K"}));
}

TEST_F(RecallHotKeyStoreTest, TheRecorderRejectsRefusalsCancelsOnEscapeAndIgnoresBareModifiers) {
    RecallHotKeyStore store(settings, storageKey);
    EXPECT_FALSE(store.recordKeyPress(Qt::Key_K, Qt::ControlModifier));
    store.beginRecording();
    EXPECT_TRUE(store.recordKeyPress(Qt::Key_Control, Qt::ControlModifier));
    EXPECT_TRUE(store.failure().isEmpty());
    store.recordKeyPress(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(store.failure(), "Ctrl+C already belongs to other apps. Add Shift, Alt or Super to make it yours.");
    EXPECT_TRUE(store.isRecording());
    // Ctrl+W closes the overlay elsewhere, but is a key like any other to the recorder.
    store.recordKeyPress(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store.displayString(), "Ctrl+Shift+W");
    store.beginRecording();
    store.recordKeyPress(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(store.displayString(), "Ctrl+Shift+W");
}

TEST_F(RecallHotKeyStoreTest, RestoreDefaultCommitsTheDefault) {
    RecordingBinding binding;
    settings.setValue(storageKey, QByteArray(R"({"keyCode":40,"modifiers":10,"keyLabel":"K"})"));
    RecallHotKeyStore store(settings, storageKey);
    store.setBinding(&binding);
    store.restoreDefault();
    EXPECT_TRUE(store.isDefault());
    EXPECT_EQ(binding.applied, QList<RecallHotKey>{RecallHotKey::defaultKey()});
    EXPECT_EQ(settings.value(storageKey).toByteArray(), RecallHotKey::defaultKey().encoded());
}

}  // namespace
}  // namespace vantorel::overlay
