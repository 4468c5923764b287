import QtQuick
import QtQuick.Controls.Material

// One dot per page; the current one is wide and in the primary colour.
Row {
    id: dots
    property int count
    property int current
    spacing: 6

    Repeater {
        model: dots.count
        delegate: Rectangle {
            readonly property bool active: index === dots.current
            objectName: "pageDot" + index
            width: active ? 20 : 7
            height: 7
            radius: height / 2
            color: active ? Material.primary : Material.hintTextColor
            opacity: active ? 1 : 0.35
            Behavior on width { NumberAnimation { duration: 250 } }
            Behavior on color { ColorAnimation { duration: 250 } }
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
    }
}
