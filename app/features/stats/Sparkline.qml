import QtQuick
import VeskVPN

// A box 32 high across the width. No throughput is measured on this
// platform, so it draws the resting line: half height, 2 px, the colour at
// 25 %. A plain rectangle: nothing repaints unless the colour changes.
Item {
    id: sparkline
    property var values: []
    property color color: Theme.primary

    implicitHeight: 32

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 2
        color: Qt.rgba(sparkline.color.r, sparkline.color.g, sparkline.color.b, 0.25)
    }
}
