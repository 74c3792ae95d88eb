import QtQuick

Item {
    property var model: null
    width: model.size
}
