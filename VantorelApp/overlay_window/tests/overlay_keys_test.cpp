#include "vantorel/app_overlay/overlay_keys.hpp"

#include <gtest/gtest.h>

namespace vantorel::app_overlay {
namespace {

using Action = OverlayKeyAction;

TEST(OverlayKeys, EachKeyMeansWhatItsContextSays) {
    const OverlayKeyContext key{.panelIsKey = true};
    const OverlayKeyContext typing{.panelIsKey = true, .textInputFocused = true};
    const OverlayKeyContext recording{.panelIsKey = true, .hotKeyRecorderRecording = true};
    const OverlayKeyContext guideOnly{.permissionGuideVisible = true};
    const OverlayKeyContext sheet{.panelIsKey = true, .sheetFocused = true};
    const OverlayKeyContext sheetOverGuide{.permissionGuideVisible = true, .panelIsKey = true, .sheetFocused = true};
    const OverlayKeyContext elsewhere{};
    const OverlayKeyContext button{.panelIsKey = true, .buttonFocused = true};
    const OverlayKeyContext buttonInPanel{.panelIsKey = true, .buttonFocused = true, .frontPanelOpen = true};
    const OverlayKeyContext sheetButton{.panelIsKey = true, .sheetFocused = true, .buttonFocused = true};
    const OverlayKeyContext recordingButton{.panelIsKey = true, .hotKeyRecorderRecording = true, .buttonFocused = true};
    const OverlayKeyContext elsewhereButton{.buttonFocused = true};
    const OverlayKeyContext panel{.panelIsKey = true, .frontPanelOpen = true};
    const OverlayKeyContext panelField{.panelIsKey = true, .textInputFocused = true, .frontPanelOpen = true};
    const OverlayKeyContext panelSheet{.panelIsKey = true, .sheetFocused = true, .frontPanelOpen = true};
    const OverlayKeyContext panelRecording{.panelIsKey = true, .hotKeyRecorderRecording = true, .frontPanelOpen = true};
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        OverlayKeyContext context;
        Action expected;
    } cases[] = {
        {"Escape closes", Qt::Key_Escape, Qt::NoModifier, key, Action::close},
        {"Escape with Shift closes too", Qt::Key_Escape, Qt::ShiftModifier, key, Action::close},
        {"Ctrl+W closes", Qt::Key_W, Qt::ControlModifier, key, Action::close},
        {"Ctrl+Alt+W closes", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, key, Action::close},
        {"Ctrl+Shift+W types W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, key, Action::passThrough},
        {"W alone is a letter", Qt::Key_W, Qt::NoModifier, key, Action::passThrough},
        {"Ctrl+, opens the settings", Qt::Key_Comma, Qt::ControlModifier, key, Action::openSettings},
        {"Ctrl+, opens them from a field too", Qt::Key_Comma, Qt::ControlModifier, typing, Action::openSettings},
        {"a comma alone is typed", Qt::Key_Comma, Qt::NoModifier, typing, Action::passThrough},
        {"the recorder takes Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, recording, Action::passThrough},
        {"another window keeps its Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, elsewhere, Action::passThrough},
        {"Space toggles audio", Qt::Key_Space, Qt::NoModifier, key, Action::toggleAudio},
        {"Shift+Space passes", Qt::Key_Space, Qt::ShiftModifier, key, Action::passThrough},
        {"Alt+Space passes", Qt::Key_Space, Qt::AltModifier, key, Action::passThrough},
        {"Space on the keypad passes", Qt::Key_Space, Qt::KeypadModifier, key, Action::passThrough},
        {"Space typed into a field", Qt::Key_Space, Qt::NoModifier, typing, Action::passThrough},
        {"Escape in a field still closes", Qt::Key_Escape, Qt::NoModifier, typing, Action::close},
        {"the recorder takes Escape", Qt::Key_Escape, Qt::NoModifier, recording, Action::passThrough},
        {"the recorder takes Ctrl+W", Qt::Key_W, Qt::ControlModifier, recording, Action::passThrough},
        {"the recorder takes Space", Qt::Key_Space, Qt::NoModifier, recording, Action::passThrough},
        {"Escape closes the guide from any window", Qt::Key_Escape, Qt::NoModifier, guideOnly, Action::close},
        {"Ctrl+W does not close the guide", Qt::Key_W, Qt::ControlModifier, guideOnly, Action::passThrough},
        {"a sheet takes Escape", Qt::Key_Escape, Qt::NoModifier, sheet, Action::passThrough},
        {"a sheet takes Escape before the guide", Qt::Key_Escape, Qt::NoModifier, sheetOverGuide, Action::passThrough},
        {"a sheet takes Ctrl+W", Qt::Key_W, Qt::ControlModifier, sheet, Action::passThrough},
        {"a sheet takes Space", Qt::Key_Space, Qt::NoModifier, sheet, Action::passThrough},
        {"another window keeps its Escape", Qt::Key_Escape, Qt::NoModifier, elsewhere, Action::passThrough},
        {"another window keeps its Space", Qt::Key_Space, Qt::NoModifier, elsewhere, Action::passThrough},
        {"Tab goes on in a front panel", Qt::Key_Tab, Qt::NoModifier, panel, Action::focusNext},
        {"Tab leaves a panel's text field", Qt::Key_Tab, Qt::NoModifier, panelField, Action::focusNext},
        {"Shift+Tab goes back", Qt::Key_Backtab, Qt::ShiftModifier, panel, Action::focusPrevious},
        {"Tab with Shift reported as Tab goes back", Qt::Key_Tab, Qt::ShiftModifier, panel, Action::focusPrevious},
        {"Ctrl+Tab is the view's", Qt::Key_Tab, Qt::ControlModifier, panel, Action::passThrough},
        {"Alt+Tab is the desktop's", Qt::Key_Tab, Qt::AltModifier, panel, Action::passThrough},
        {"a sheet over a panel keeps its Tab", Qt::Key_Tab, Qt::NoModifier, panelSheet, Action::passThrough},
        {"the recorder takes Tab", Qt::Key_Tab, Qt::NoModifier, panelRecording, Action::passThrough},
        {"without a panel Tab is the views'", Qt::Key_Tab, Qt::NoModifier, key, Action::passThrough},
        {"Space is a focused button's", Qt::Key_Space, Qt::NoModifier, button, Action::passThrough},
        {"Space is a panel's focused button's", Qt::Key_Space, Qt::NoModifier, buttonInPanel, Action::passThrough},
        {"Return presses a focused button", Qt::Key_Return, Qt::NoModifier, button, Action::pressButton},
        {"Enter presses a focused button", Qt::Key_Enter, Qt::KeypadModifier, button, Action::pressButton},
        {"Return presses a panel's focused button", Qt::Key_Return, Qt::NoModifier, buttonInPanel, Action::pressButton},
        {"Ctrl+Return passes", Qt::Key_Return, Qt::ControlModifier, button, Action::passThrough},
        {"Shift+Return passes", Qt::Key_Return, Qt::ShiftModifier, button, Action::passThrough},
        {"Return without a focused button passes", Qt::Key_Return, Qt::NoModifier, key, Action::passThrough},
        {"Escape on a button still closes", Qt::Key_Escape, Qt::NoModifier, button, Action::close},
        {"Tab on a panel's button goes on", Qt::Key_Tab, Qt::NoModifier, buttonInPanel, Action::focusNext},
        {"a sheet's button keeps its Return", Qt::Key_Return, Qt::NoModifier, sheetButton, Action::passThrough},
        {"the recorder takes Return on a button", Qt::Key_Return, Qt::NoModifier, recordingButton, Action::passThrough},
        {"another window's button keeps its Return", Qt::Key_Return, Qt::NoModifier, elsewhereButton,
         Action::passThrough},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlayKeyAction(c.key, c.modifiers, c.context), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vantorel::app_overlay
