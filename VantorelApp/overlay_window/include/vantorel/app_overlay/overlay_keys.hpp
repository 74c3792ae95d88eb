// What a key pressed in the overlay means before any view sees it: Escape and Ctrl+W close the
// innermost thing, Ctrl+, opens the settings (the application menu's "Settings…" key, which this
// desktop has no menu bar for), Space toggles the shown moment's audio, Tab and Shift+Tab go round
// the controls of a front panel while one is open, everything else goes on to the views.
// A button the user reached from the keyboard (its focus ring shows) is pressed from the keyboard:
// Space goes on to the button itself rather than to the audio, and Return or Enter press it as
// Space does. A button that holds the focus from a click leaves Space to the audio.
// While a hot-key recorder records, every key is the recorder's; while a sheet of the panel (such as
// the application chooser) has the keyboard, every key is the sheet's, so Escape closes the sheet
// alone.
// A plain function: safe on any thread.
#pragma once

#include <QtCore/qnamespace.h>

namespace vantorel::app_overlay {

enum class OverlayKeyAction { passThrough, close, openSettings, toggleAudio, focusNext, focusPrevious, pressButton };

struct OverlayKeyContext {
    bool permissionGuideVisible = false;
    bool panelIsKey = false;  // the overlay panel is visible and has the keyboard
    bool hotKeyRecorderRecording = false;
    bool textInputFocused = false;  // a text field or editor of the panel is being typed in
    bool sheetFocused = false;      // a popup of the panel (a sheet, a menu, a combo box's list) has the keys
    bool buttonFocused = false;     // a button of the panel has the focus it took from the keyboard
    bool frontPanelOpen = false;    // the settings, the chat or the captured-context panel is open
};

OverlayKeyAction overlayKeyAction(int qtKey, Qt::KeyboardModifiers modifiers, const OverlayKeyContext& context);

}  // namespace vantorel::app_overlay
