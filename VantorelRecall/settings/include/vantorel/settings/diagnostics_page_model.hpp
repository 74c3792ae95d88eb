// The Diagnostics page's model: the log file, its folder and the diagnostics report.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

#include "vantorel/settings/settings_view_state.hpp"

namespace vantorel::settings {

class DiagnosticsPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings model makes its pages")

    Q_PROPERTY(QString logFilePath READ logFilePath CONSTANT)

public:
    explicit DiagnosticsPageModel(const SettingsViewState& state, QObject* parent = nullptr);

    QString logFilePath() const;

    Q_INVOKABLE void revealLogs();
    // Puts the diagnostics report on the clipboard.
    Q_INVOKABLE void copyDiagnostics();

private:
    const SettingsViewState& state_;
};

}  // namespace vantorel::settings
