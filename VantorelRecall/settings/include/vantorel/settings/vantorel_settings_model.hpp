// The settings model: one model per settings page over the state they share, and what the
// settings view itself shows (the status line, the refresh, whether settings are loaded) and
// does (refresh, the developer page's replay of the onboarding).
// Threading: GUI thread; daemon requests and storage walks run on the client-call pool. The
// awaitable forms (…Task) are for tests and hosts that need to know when an action is done.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "vantorel/settings/advanced_page_model.hpp"
#include "vantorel/settings/diagnostics_page_model.hpp"
#include "vantorel/settings/general_page_model.hpp"
#include "vantorel/settings/models_page_model.hpp"
#include "vantorel/settings/settings_environment.hpp"
#include "vantorel/settings/settings_view_state.hpp"

namespace vantorel::settings {

class VantorelSettingsModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the settings model")

    Q_PROPERTY(vantorel::settings::GeneralPageModel* general READ general CONSTANT)
    Q_PROPERTY(vantorel::settings::ModelsPageModel* models READ models CONSTANT)
    Q_PROPERTY(vantorel::settings::AdvancedPageModel* advanced READ advanced CONSTANT)
    Q_PROPERTY(vantorel::settings::DiagnosticsPageModel* diagnostics READ diagnostics CONSTANT)
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY hasSettingsChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    explicit VantorelSettingsModel(SettingsModelEnvironment environment, QObject* parent = nullptr);

    GeneralPageModel* general() { return &general_; }
    ModelsPageModel* models() { return &models_; }
    AdvancedPageModel* advanced() { return &advanced_; }
    DiagnosticsPageModel* diagnostics() { return &diagnostics_; }
    bool hasSettings() const { return hasSettings_; }
    QString message() const { return message_; }
    bool isRefreshing() const { return isRefreshing_; }
    [[nodiscard]] const SettingsViewState& state() const noexcept { return state_; }

    Q_INVOKABLE void refresh() { refreshTask(); }
    Q_INVOKABLE void replayOnboarding();

    // The client's state and the storage again, then the daemon's settings, model library and
    // jobs side by side, then the assistant's probe.
    QCoro::Task<> refreshTask();

Q_SIGNALS:
    void hasSettingsChanged();
    void messageChanged();
    void isRefreshingChanged();
    // Raised by replayOnboarding(); the host closes the settings and shows the onboarding.
    void onboardingReplayRequested();

private:
    void publish();

    SettingsViewState state_;
    GeneralPageModel general_;
    ModelsPageModel models_;
    AdvancedPageModel advanced_;
    DiagnosticsPageModel diagnostics_;
    bool hasSettings_ = false;
    QString message_;
    bool isRefreshing_ = false;
};

}  // namespace vantorel::settings
