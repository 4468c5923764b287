import QtQuick
import VeskVPN

// A round emblem with an icon in the primary colour, above a success title.
Rectangle {
    property string iconName
    implicitWidth: Theme.brandTile * 1.5
    implicitHeight: implicitWidth
    radius: width / 2
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
    border.color: Theme.primary
    border.width: Theme.textFieldFocusedBorderWidth

    AppIcon {
        anchors.centerIn: parent
        name: parent.iconName
        color: Theme.primary
        size: Theme.iconL * 1.5
    }
}
