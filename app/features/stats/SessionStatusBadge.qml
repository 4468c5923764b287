import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The connection state as a tinted pill with a dot.
Rectangle {
    id: badge
    property string state: "disconnected"
    readonly property color tone: state === "connected" ? Theme.stateConnected
                                : state === "disconnected" ? Theme.stateIdle : Theme.stateBusy

    implicitWidth: row.implicitWidth + 2 * Theme.spacingM
    implicitHeight: row.implicitHeight + Theme.spacingS
    radius: height / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingS
        Rectangle {
            width: Theme.spacingS
            height: Theme.spacingS
            radius: width / 2
            color: badge.tone
        }
        Label {
            id: label
            objectName: "statusBadgeText"
            text: badge.state === "connected" ? qsTr("YOU ARE CONNECTED")
                : badge.state === "connecting" ? qsTr("CONNECTING…")
                : badge.state === "disconnecting" ? qsTr("DISCONNECTING…") : qsTr("NOT CONNECTED")
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: badge.tone
        }
    }
}
