pragma ComponentBehavior: Bound
import QtQuick
import VeskVPN

// Four bars of heights 6, 9, 12 and 15; the first `lit` take the grade's
// colour.
Row {
    id: bars
    property int lit: 0
    property color color

    spacing: 3

    Repeater {
        model: 4
        Rectangle {
            required property int index
            objectName: "signalBar" + index
            anchors.bottom: parent.bottom
            width: 4
            height: 3 * index + 6
            radius: 1
            color: index < bars.lit ? bars.color : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.4)
        }
    }
}
