#include "vantorel/settings/diagnostics_page_model.hpp"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "vantorel/shell/qt_text.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::settings {

using shell::q;

DiagnosticsPageModel::DiagnosticsPageModel(const SettingsViewState& state, QObject* parent)
    : QObject(parent), state_(state) {}

QString DiagnosticsPageModel::logFilePath() const {
    return q((state_.environment().logDirectory / "vantorel.log").string());
}

void DiagnosticsPageModel::revealLogs() {
    revealFolder(q(state_.environment().logDirectory.string()) + u'/');
}

void DiagnosticsPageModel::copyDiagnostics() {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(q(shell::VantorelLog::diagnosticsReport()));
    }
    shell::VantorelLog::info("diagnostics report copied", "app");
}

}  // namespace vantorel::settings
