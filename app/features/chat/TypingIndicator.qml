pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import VeskVPN

// The assistant's avatar and three dots while an answer is awaited. The
// dots move only while the indicator is shown.
RowLayout {
    id: indicator
    spacing: Theme.spacingS
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("VeskBot is typing")

    Rectangle {
        implicitWidth: Theme.iconM + Theme.spacingS
        implicitHeight: Theme.iconM + Theme.spacingS
        radius: width / 2
        color: Theme.primary
        AppIcon {
            anchors.centerIn: parent
            name: "robot"
            color: Theme.onPrimary
            size: Theme.iconS
        }
    }

    Rectangle {
        implicitWidth: dots.implicitWidth + 2 * Theme.spacingM
        implicitHeight: Theme.iconM + Theme.spacingS
        radius: Theme.radiusL
        color: Theme.surfaceContainerHighest

        Row {
            id: dots
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            Repeater {
                model: 3
                Rectangle {
                    id: dot
                    required property int index
                    width: Theme.spacingS
                    height: width
                    radius: width / 2
                    color: Theme.onSurfaceVariant
                    SequentialAnimation on opacity {
                        running: indicator.visible
                        loops: Animation.Infinite
                        PauseAnimation { duration: dot.index * 150 }
                        NumberAnimation { from: 0.3; to: 1; duration: 300 }
                        NumberAnimation { from: 1; to: 0.3; duration: 300 }
                        PauseAnimation { duration: (2 - dot.index) * 150 }
                    }
                }
            }
        }
    }
}
