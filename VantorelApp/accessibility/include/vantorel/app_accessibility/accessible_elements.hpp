// What the application's accessibility tree needs beyond Qt's own elements, so that a screen
// reader can reach and work every control:
// - Qt's application element lists the top-level windows except popups, so an open tray menu
//   hangs from nothing a reader can walk to, and the tray icon, embedded into the panel by the
//   platform, is no window of Qt's at all. The application element here lists after its windows
//   the tray icon, a push button named "Vantorel" whose press does what a click does and whose
//   menu action opens its menu, and then every popup menu on the screen. A row pressed through
//   it closes its menu, as a click on it would.
// - Qt Quick's buttons advertise a press action that does nothing in this Qt, a toggle that
//   turns a switch over without telling its handlers, and its combo boxes offer no press at
//   all; each one's press (and toggle, for one that can be checked) is a click of it here. QML
//   views therefore leave Accessible.onPressAction and Accessible.onToggleAction to this.
// - Qt Quick's element of a button reads its kind's role over the one the view gives it (a page
//   tab made from a plain button reads as a push button) and says a button that is off works.
//   Buttons, switches and check boxes have an element of the application's own here, with the
//   view's role and a state that says when the button is off.
// - Qt tells a reader of everything drawn, even what a modal panel's backdrop covers and shuts
//   off from the pointer. A QML item with a `hiddenFromReader` property and an accessible role is
//   a pane here that, while the property holds, is hidden and lists nothing below it; the change
//   is announced as the pane hiding or showing.
// Threading: GUI thread only.
#pragma once

class QSystemTrayIcon;

namespace vantorel::app {

// Call once before the application object exists, so the first look at the tree sees it.
void installAccessibleElements();

// The tray icon the application element lists; none until this is called, and none once the
// icon is destroyed.
void exposeTrayIcon(QSystemTrayIcon* icon);

}  // namespace vantorel::app
