// The tone a settings pill or stage symbol wears: neutral (the secondary label), positive,
// warning or danger; QML reads them as `SettingsTone.Positive` and so on.
// Threading: a plain enumeration; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vantorel::settings {

namespace SettingsTones {
Q_NAMESPACE
QML_NAMED_ELEMENT(SettingsTone)
enum class SettingsTone { Neutral, Positive, Warning, Danger };
Q_ENUM_NS(SettingsTone)
}  // namespace SettingsTones
using SettingsTones::SettingsTone;

}  // namespace vantorel::settings
