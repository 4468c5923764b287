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
    // Drawn only; a screen reader hears where it is instead.
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Page %1 of %2").arg(current + 1).arg(count)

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
