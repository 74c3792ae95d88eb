import QtQuick
import QtQuick.Controls

Item {
    width: 40
    height: 40
    Button {
        text: "Fine"
        Accessible.name: "Fine"
    }
}
