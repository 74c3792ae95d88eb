import QtQuick

Item {
    NoSuchType {}
}
