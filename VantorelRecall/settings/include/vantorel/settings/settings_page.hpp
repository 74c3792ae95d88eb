// The pages of the settings window, in sidebar order; QML reads them as
// `VantorelSettingsPage.General` and so on.
// Threading: a plain enumeration; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vantorel::settings {

namespace SettingsPages {
Q_NAMESPACE
QML_NAMED_ELEMENT(VantorelSettingsPage)
enum class VantorelSettingsPage { General, Models, Advanced, Developer, Diagnostics };
Q_ENUM_NS(VantorelSettingsPage)
}  // namespace SettingsPages
using SettingsPages::VantorelSettingsPage;

}  // namespace vantorel::settings
