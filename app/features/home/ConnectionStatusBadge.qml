import QtQuick
import QtQuick.Controls
import VeskVPN

// The connection state as a tinted pill: a dot and the state's text.
Rectangle {
    id: badge
    property alias text: label.text
    property color tint

    implicitWidth: row.implicitWidth + 2 * Theme.spacingL
    implicitHeight: row.implicitHeight + Theme.spacingS + Theme.spacingXs
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingS

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.spacingS
            height: width
            radius: width / 2
            color: badge.tint
        }
        Label {
            id: label
            objectName: "connectionStatusText"
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: Theme.trackingLabel
            color: badge.tint
        }
    }
}
