#include "vantorel/app_overlay/overlay_keys.hpp"

namespace vantorel::app_overlay {

OverlayKeyAction overlayKeyAction(int qtKey, Qt::KeyboardModifiers modifiers, const OverlayKeyContext& context) {
    if (context.hotKeyRecorderRecording || context.sheetFocused) return OverlayKeyAction::passThrough;
    if (context.permissionGuideVisible && qtKey == Qt::Key_Escape) return OverlayKeyAction::close;
    if (!context.panelIsKey) return OverlayKeyAction::passThrough;
    if (qtKey == Qt::Key_Escape) return OverlayKeyAction::close;
    // Ctrl plays the part of Command; Ctrl+Shift+W types "W", which is not the close key.
    if (qtKey == Qt::Key_W && modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::ShiftModifier)) {
        return OverlayKeyAction::close;
    }
    if (qtKey == Qt::Key_Comma && modifiers == Qt::ControlModifier) return OverlayKeyAction::openSettings;
    // Tab steps on from a text field too: the chat's message field takes no tab characters.
    const bool stepsFocus = context.frontPanelOpen && !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
    if (stepsFocus && qtKey == Qt::Key_Backtab) return OverlayKeyAction::focusPrevious;
    if (stepsFocus && qtKey == Qt::Key_Tab) {
        return modifiers.testFlag(Qt::ShiftModifier) ? OverlayKeyAction::focusPrevious : OverlayKeyAction::focusNext;
    }
    if (context.buttonFocused) {
        const bool plain = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)) return OverlayKeyAction::pressButton;
        if (qtKey == Qt::Key_Space) return OverlayKeyAction::passThrough;
    }
    if (qtKey == Qt::Key_Space && modifiers == Qt::NoModifier && !context.textInputFocused) {
        return OverlayKeyAction::toggleAudio;
    }
    return OverlayKeyAction::passThrough;
}

}  // namespace vantorel::app_overlay
