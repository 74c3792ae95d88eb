import QtQuick
import Vantorel.Onboarding

// One icon of the symbol table, in one colour, `size` points square.
Image {
    id: symbol

    property string name: ""
    property color color: "white"
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    source: name.length > 0 ? OnboardingSymbols.url(name, color) : ""
    Accessible.ignored: true
}
