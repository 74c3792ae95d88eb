// Every window of the application carries the desktop id as its WM_CLASS, instance and class
// alike, so window managers, task bars and the capture helper tie it to the installed desktop
// entry. Qt names the class after the application name, which stays "Vantorel" for the user
// defaults; an application-wide filter therefore rewrites the property as each native window is
// created, before it is first mapped.
// Threading: GUI thread only.
#pragma once

namespace vantorel::app {

// Installs the filter on the application; call once, before the first window is created.
void useDesktopIdAsWindowClass();

}  // namespace vantorel::app
