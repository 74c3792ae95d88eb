import QtQuick
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Onboarding

// Asks before the desktop's accessibility service is switched on: what changes, for whom and
// why. answered(true) for "Allow" (Return while no button has the focus), answered(false) for
// "Not now" (Escape). A focused button takes Return and Space itself.
DefaultButtonScope {
    id: prompt

    signal answered(bool allowed)

    width: 420
    implicitWidth: 420
    implicitHeight: card.height
    height: implicitHeight
    focus: true

    // The window is sized as soon as the view is made, before
    // the first frame would lay the column out: lay it out now, so the card's height already
    // counts every wrapped line.
    Component.onCompleted: column.ensurePolished()

    onDefaultAction: prompt.answered(true)
    Keys.onEscapePressed: prompt.answered(false)

    Rectangle {
        id: card
        width: parent.width
        height: column.implicitHeight + 48
        radius: 18
        color: Qt.rgba(0.055, 0.052, 0.06, 1)
        border.color: Qt.rgba(1, 1, 1, 0.13)
        border.width: 1

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 14

            RowLayout {
                spacing: 12
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: Qt.rgba(RecallChromePalette.accent.r, RecallChromePalette.accent.g,
                                   RecallChromePalette.accent.b, 0.12)
                    RecallSymbol {
                        anchors.centerIn: parent
                        name: "accessibility"
                        pointSize: 15
                        color: RecallChromePalette.accent
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: "Turn on the desktop's accessibility?"
                    color: RecallChromePalette.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Vantorel reads the names and text of the window in front through the desktop's accessibility "
                      + "service (AT-SPI), so you can find a moment by what it showed. Nothing leaves this computer."
                color: RecallChromePalette.textSecondary
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "Allowing switches that service on for your whole desktop session: every application then "
                      + "offers its windows' text to assistive programs, not only to Vantorel. You can switch it off "
                      + "again in the desktop's accessibility settings."
                color: RecallChromePalette.textTertiary
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 10
                Item { Layout.fillWidth: true }
                OnboardingQuietButton {
                    text: "Not now"
                    onClicked: prompt.answered(false)
                }
                OnboardingPrimaryButton {
                    text: "Allow"
                    isKeyAction: true
                    onClicked: prompt.answered(true)
                }
            }
        }
    }
}
