import QtQuick
import QtQuick.Controls.Basic

// The field the user writes a message in. Return (or Enter on the keypad) sends and inserts no
// line break; Shift+Return starts a new line; while an input method is composing, Return
// confirms the composition and sends nothing. The host binds `text` to its draft and writes
// `edited` back; a send that clears the draft empties the field.
ScrollView {
    id: field

    property string text: ""
    property bool isEnabled: true
    signal edited(string text)
    signal send()

    opacity: isEnabled ? 1 : 0.55
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    background: Rectangle {
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.075)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.085)
    }

    TextArea {
        id: area
        objectName: "chat-composer-text"
        // The field gives its keyboard to the text.
        focus: true
        readOnly: !field.isEnabled
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 13
        font.weight: Font.Medium
        color: "white"
        selectionColor: ChatPalette.withAlpha(ChatPalette.accent, 0.45)
        selectedTextColor: "white"
        placeholderText: ""
        padding: 12
        topPadding: 8
        bottomPadding: 8
        background: null
        text: field.text
        Accessible.name: "Message"
        cursorDelegate: Rectangle {
            width: 2
            color: ChatPalette.accent
            visible: area.activeFocus && !area.readOnly
        }

        Keys.onPressed: event => {
            const isReturn = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
            if (!isReturn || (event.modifiers & Qt.ShiftModifier) || area.inputMethodComposing)
                return
            event.accepted = true
            field.send()
        }
        onTextChanged: if (text !== field.text) field.edited(text)
    }

    function focusField() {
        area.forceActiveFocus()
    }
}
