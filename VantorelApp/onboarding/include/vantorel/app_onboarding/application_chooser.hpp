// The privacy stage's "Add app" on this desktop: a file dialog over the applications folders
// that takes one desktop entry, and the desktop id that names its application (the id the
// capture helper records for a window).
// Threading: GUI thread; the dialog is not modal to the application.
#pragma once

#include <QtCore/QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vantorel::app_onboarding {

// Nothing when the user cancelled; an empty id when the chosen file is no desktop entry.
[[nodiscard]] QCoro::Task<std::optional<QString>> chooseDesktopApplication();

// "<data dir>/applications/org.example.App.desktop" gives "org.example.App"; a sub-folder joins
// with "-" ("applications/kde/konsole.desktop" gives "kde-konsole"); anything else gives "".
[[nodiscard]] QString desktopIdOfEntryFile(const QString& path);

}  // namespace vantorel::app_onboarding
