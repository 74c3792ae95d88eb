// The onboarding's command-line client stage: the installer's status line, whether the client is
// installed, the install under way, what the last install said (its outcome, or its error) and
// the shell line that puts the install folder on PATH. The status is read when the stage is
// made, when it is entered and after an install.
// Threading: GUI thread only; the install suspends at its callback.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_actions.hpp"

namespace vantorel::onboarding {

class OnboardingCliStage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding model")
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY changed)
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(bool installFailed READ installFailed NOTIFY changed)
    Q_PROPERTY(QString pathExportLine READ pathExportLine NOTIFY changed)

public:
    explicit OnboardingCliStage(VantorelOnboardingCliActions actions, QObject* parent = nullptr);

    [[nodiscard]] const QString& status() const noexcept { return status_; }
    [[nodiscard]] bool isInstalled() const noexcept { return isInstalled_; }
    [[nodiscard]] bool isInstalling() const noexcept { return isInstalling_; }
    [[nodiscard]] const std::optional<QString>& message() const noexcept { return message_; }
    [[nodiscard]] QString messageText() const { return message_.value_or(QString()); }
    // The last install failed, so `message` is its error rather than its outcome.
    [[nodiscard]] bool installFailed() const noexcept { return installFailed_; }
    [[nodiscard]] QString pathExportLine() const { return actions_.pathExportLine(); }

    Q_INVOKABLE void refresh();
    QCoro::Task<> installTask();
    Q_INVOKABLE void install() { [[maybe_unused]] auto running = installTask(); }

    // The onboarding model's move onto this stage.
    void enter() { refresh(); }

Q_SIGNALS:
    void changed();

private:
    VantorelOnboardingCliActions actions_;
    QString status_;
    bool isInstalled_ = false;
    bool isInstalling_ = false;
    std::optional<QString> message_;
    bool installFailed_ = false;
};

}  // namespace vantorel::onboarding
