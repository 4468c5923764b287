import QtQuick
import QtQuick.Controls
import VeskVPN

// A round, icon-only button with a tooltip that is also its accessible name.
// Space, Enter and assistive tools' Press all activate it.
ToolButton {
    id: button
    property string iconName
    property color iconColor: Theme.onSurfaceVariant
    property int iconSize: Theme.iconM
    property string toolTip

    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTip
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    ToolTip.visible: toolTip.length > 0 && (hovered || visualFocus)
    ToolTip.delay: 400
    ToolTip.text: toolTip

    contentItem: Item {
        implicitWidth: button.iconSize
        implicitHeight: button.iconSize
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: button.iconSize
        }
    }
}
