pragma ComponentBehavior: Bound
import QtQuick
import VeskVPN

// One dot per page; the current one is wide and in the primary colour.
Row {
    id: dots
    property int count
    property int current
    readonly property int changeDuration: 250
    spacing: Theme.spacingXs + Theme.spacingXs / 2

    Repeater {
        model: dots.count
        delegate: Rectangle {
            required property int index
            readonly property bool active: index === dots.current
            objectName: "pageDot" + index
            width: active ? Theme.pageDotActive : Theme.pageDot
            height: Theme.pageDot
            radius: height / 2
            color: active ? Theme.primary : Theme.onSurfaceVariant
            opacity: active ? 1 : 0.35
            Behavior on width { NumberAnimation { duration: dots.changeDuration } }
            Behavior on color { ColorAnimation { duration: dots.changeDuration } }
            Behavior on opacity { NumberAnimation { duration: dots.changeDuration } }
        }
    }
}
