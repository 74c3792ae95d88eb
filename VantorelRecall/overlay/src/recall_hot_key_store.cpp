#include "vantorel/overlay/recall_hot_key_store.hpp"

namespace vantorel::overlay {

RecallHotKeyStore::RecallHotKeyStore(QSettings& settings, QString storageKey, QObject* parent)
    : QObject(parent), settings_(settings), storageKey_(std::move(storageKey)) {
    const auto stored = settings_.value(storageKey_);
    if (stored.typeId() == QMetaType::QByteArray) {
        if (auto key = RecallHotKey::decoded(stored.toByteArray())) hotKey_ = *key;
    }
}

void RecallHotKeyStore::setRecording(bool recording) {
    isRecording_ = recording;
    Q_EMIT isRecordingChanged();
}

void RecallHotKeyStore::setFailure(const QString& failure) {
    failure_ = failure;
    Q_EMIT failureChanged();
}

void RecallHotKeyStore::beginRecording() {
    if (isRecording_) return;
    setFailure({});
    setRecording(true);
    if (binding_) binding_->hotKeyBindingSuspend();
}

void RecallHotKeyStore::cancelRecording() {
    if (!isRecording_) return;
    setRecording(false);
    setFailure({});
    if (binding_) binding_->hotKeyBindingResume();
}

bool RecallHotKeyStore::commit(const RecallHotKey& candidate) {
    if (candidate == hotKey_) {
        cancelRecording();
        return true;
    }
    if (binding_ && !binding_->hotKeyBindingApply(candidate)) {
        setFailure(candidate.refusedRegistrationText());
        return false;
    }
    hotKey_ = candidate;
    Q_EMIT hotKeyChanged();
    settings_.setValue(storageKey_, hotKey_.encoded());
    settings_.sync();
    setRecording(false);
    setFailure({});
    return true;
}

void RecallHotKeyStore::reject(const RecallHotKeyIssue& issue) {
    setFailure(issue.message());
}

void RecallHotKeyStore::restoreDefault() {
    commit(RecallHotKey::defaultKey());
}

bool RecallHotKeyStore::recordKeyPress(int qtKey, int qtModifiers) {
    if (!isRecording_) return false;
    const auto flags = Qt::KeyboardModifiers::fromInt(qtModifiers);
    if (qtKey == Qt::Key_Escape && RecallHotKeyModifiers::fromEvent(flags).rawValue == 0) {
        cancelRecording();
        return true;
    }
    // A modifier pressed on its own is the start of a combination, not a key.
    if (qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_Meta ||
        qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R || qtKey == Qt::Key_AltGr) {
        return true;
    }
    const auto portable = portableKeyFor(qtKey);
    if (!portable) {
        reject({RecallHotKeyIssue::Kind::unsupportedKey, {}});
        return true;
    }
    const auto captured = RecallHotKey::capture(portable->keyCode, portable->characters, flags);
    if (const auto* issue = std::get_if<RecallHotKeyIssue>(&captured)) {
        reject(*issue);
    } else {
        commit(std::get<RecallHotKey>(captured));
    }
    return true;
}

}  // namespace vantorel::overlay
