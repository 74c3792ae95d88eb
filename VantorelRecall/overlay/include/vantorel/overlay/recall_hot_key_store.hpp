// The one owner of the global hot key: the current key, whether a recorder is recording, the
// failure text, and the key's stored bytes in the settings. It drives the registration only
// through RecallHotKeyBinding, which the overlay controller implements.
// GUI thread only.
#pragma once

#include "vantorel/overlay/recall_hot_key.hpp"

#include <QtCore/QObject>
#include <QtCore/QSettings>
#include <QtQml/qqmlregistration.h>

namespace vantorel::overlay {

class RecallHotKeyBinding {
public:
    virtual ~RecallHotKeyBinding() = default;
    virtual void hotKeyBindingSuspend() = 0;
    virtual void hotKeyBindingResume() = 0;
    virtual bool hotKeyBindingApply(const RecallHotKey& key) = 0;
};

class RecallHotKeyStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application owns the one hot-key store")
    Q_PROPERTY(QString displayString READ displayString NOTIFY hotKeyChanged)
    Q_PROPERTY(QStringList segments READ segments NOTIFY hotKeyChanged)
    Q_PROPERTY(QString systemConflictNote READ systemConflictNote NOTIFY hotKeyChanged)
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY hotKeyChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    static constexpr auto defaultStorageKey = "dev.vantorel.hotkey.v1";

    // Reads the stored key once; an absent or unreadable value leaves the default (nothing written).
    RecallHotKeyStore(QSettings& settings, QString storageKey, QObject* parent = nullptr);

    const RecallHotKey& hotKey() const { return hotKey_; }
    bool isRecording() const { return isRecording_; }
    QString failure() const { return failure_; }
    bool isDefault() const { return hotKey_ == RecallHotKey::defaultKey(); }
    QString displayString() const { return hotKey_.displayString(); }
    QStringList segments() const { return hotKey_.segments(); }
    QString systemConflictNote() const { return hotKey_.systemConflictNote().value_or(QString()); }

    // The binding is not owned; its owner clears it before it goes.
    void setBinding(RecallHotKeyBinding* binding) { binding_ = binding; }

    Q_INVOKABLE void beginRecording();
    Q_INVOKABLE void cancelRecording();
    bool commit(const RecallHotKey& candidate);
    void reject(const RecallHotKeyIssue& issue);
    Q_INVOKABLE void restoreDefault();
    // One key press of a recorder: Escape alone cancels, anything else is captured and then
    // committed or rejected. Returns false when not recording (the key is not the recorder's).
    Q_INVOKABLE bool recordKeyPress(int qtKey, int qtModifiers);

Q_SIGNALS:
    void hotKeyChanged();
    void isRecordingChanged();
    void failureChanged();

private:
    void setRecording(bool recording);
    void setFailure(const QString& failure);

    QSettings& settings_;
    QString storageKey_;
    RecallHotKey hotKey_;
    bool isRecording_ = false;
    QString failure_;
    RecallHotKeyBinding* binding_ = nullptr;
};

}  // namespace vantorel::overlay
