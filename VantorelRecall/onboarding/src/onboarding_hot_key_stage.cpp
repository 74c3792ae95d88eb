#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/onboarding_hot_key_stage.hpp"

#include <QtCore/QPointer>

namespace vantorel::onboarding {

OnboardingHotKeyStage::OnboardingHotKeyStage(overlay::RecallHotKeyStore& hotKeys, std::chrono::milliseconds keyFlash,
                                             Sleeper sleeper, QObject* parent)
    : QObject(parent), hotKeys_(hotKeys), keyFlash_(keyFlash), sleeper_(std::move(sleeper)) {
    // The hint and the practice read the store: its changes redraw the stage too.
    connect(&hotKeys_, &overlay::RecallHotKeyStore::hotKeyChanged, this, &OnboardingHotKeyStage::changed);
    connect(&hotKeys_, &overlay::RecallHotKeyStore::isRecordingChanged, this, &OnboardingHotKeyStage::changed);
    connect(&hotKeys_, &overlay::RecallHotKeyStore::failureChanged, this, &OnboardingHotKeyStage::changed);
}

HotKeyHint OnboardingHotKeyStage::hint() const {
    return hotKeyHint(hotKeys_.failure(), hotKeys_.isRecording(), didPractice_, hotKeys_.hotKey());
}

bool OnboardingHotKeyStage::registerPractice() {
    if (!followsKeys() || didPractice_) return false;
    didPractice_ = true;
    const auto& key = hotKeys_.hotKey();
    const auto names = key.modifiers.names();
    highlighted_ = QSet<QString>(names.begin(), names.end());
    highlighted_.insert(key.keyLabel);
    pressed_.insert(key.keyLabel);
    Q_EMIT changed();
    [[maybe_unused]] auto flash = releaseKeyCapAfterFlash(key.keyLabel);
    return true;
}

// The awaited task is named before the co_await (co_await_operand.hpp).
QCoro::Task<> OnboardingHotKeyStage::releaseKeyCapAfterFlash(QString label) {
    const shell::WaitScope scope(this);
    auto wait = sleeper_(*this, keyFlash_);
    if (!co_await scope.wait(std::move(wait))) co_return;
    pressed_.remove(label);
    Q_EMIT changed();
}

void OnboardingHotKeyStage::updatePracticeModifiers(overlay::RecallHotKeyModifiers modifiers) {
    if (!followsKeys()) return;
    const auto& key = hotKeys_.hotKey();
    const auto names = overlay::RecallHotKeyModifiers{modifiers.rawValue & key.modifiers.rawValue}.names();
    QSet<QString> held(names.begin(), names.end());
    if (pressed_.contains(key.keyLabel)) held.insert(key.keyLabel);
    pressed_ = held;
    highlighted_.unite(held);
    Q_EMIT changed();
}

void OnboardingHotKeyStage::updatePracticeKey(std::uint16_t keyCode, bool isPressed) {
    const auto& key = hotKeys_.hotKey();
    if (!followsKeys() || keyCode != key.keyCode) return;
    if (isPressed) {
        pressed_.insert(key.keyLabel);
        highlighted_.insert(key.keyLabel);
    } else {
        pressed_.remove(key.keyLabel);
    }
    Q_EMIT changed();
}

void OnboardingHotKeyStage::beginRecording() {
    didPractice_ = false;
    pressed_.clear();
    highlighted_.clear();
    Q_EMIT changed();
    hotKeys_.beginRecording();
}

void OnboardingHotKeyStage::enter() {
    isShown_ = true;
}

void OnboardingHotKeyStage::leave() {
    isShown_ = false;
    hotKeys_.cancelRecording();
    pressed_.clear();
    Q_EMIT changed();
}

}  // namespace vantorel::onboarding
