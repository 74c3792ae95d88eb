// The onboarding's hot-key stage: the practice of the shortcut over the shared hot-key store (the
// key caps held now, those lit since, whether the shortcut was pressed once) and the one hint
// under the field. The practice follows keys only while the stage is shown and no recording
// runs; a practice press flashes its key cap for a moment. Leaving the stage ends a recording.
// Threading: GUI thread only; the flash suspends on its sleeper.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/onboarding/polling_loop.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"

namespace vantorel::onboarding {

class OnboardingHotKeyStage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding model")
    Q_PROPERTY(bool didPractice READ didPractice NOTIFY changed)
    Q_PROPERTY(QStringList pressedSegments READ pressedSegmentList NOTIFY changed)
    Q_PROPERTY(QStringList highlightedSegments READ highlightedSegmentList NOTIFY changed)
    Q_PROPERTY(vantorel::onboarding::HotKeyHint hint READ hint NOTIFY changed)
    Q_PROPERTY(vantorel::overlay::RecallHotKeyStore* hotKeys READ hotKeys CONSTANT)

public:
    OnboardingHotKeyStage(overlay::RecallHotKeyStore& hotKeys, std::chrono::milliseconds keyFlash, Sleeper sleeper,
                          QObject* parent = nullptr);

    [[nodiscard]] bool didPractice() const noexcept { return didPractice_; }
    [[nodiscard]] const QSet<QString>& pressedSegments() const noexcept { return pressed_; }
    [[nodiscard]] const QSet<QString>& highlightedSegments() const noexcept { return highlighted_; }
    [[nodiscard]] QStringList pressedSegmentList() const { return {pressed_.begin(), pressed_.end()}; }
    [[nodiscard]] QStringList highlightedSegmentList() const { return {highlighted_.begin(), highlighted_.end()}; }
    [[nodiscard]] HotKeyHint hint() const;
    [[nodiscard]] overlay::RecallHotKeyStore* hotKeys() const noexcept { return &hotKeys_; }

    // The global hot key's press: true when it counted as the first practice press.
    bool registerPractice();
    void updatePracticeModifiers(overlay::RecallHotKeyModifiers modifiers);
    void updatePracticeKey(std::uint16_t keyCode, bool isPressed);
    // A new shortcut needs a new press: the practice starts over.
    Q_INVOKABLE void beginRecording();

    // The onboarding model's moves onto and off this stage.
    void enter();
    void leave();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool followsKeys() const { return isShown_ && !hotKeys_.isRecording(); }
    QCoro::Task<> releaseKeyCapAfterFlash(QString label);

    overlay::RecallHotKeyStore& hotKeys_;
    std::chrono::milliseconds keyFlash_;
    Sleeper sleeper_;
    bool isShown_ = true;
    bool didPractice_ = false;
    QSet<QString> pressed_;
    QSet<QString> highlighted_;
};

}  // namespace vantorel::onboarding
