import QtQuick
import QtQuick.Controls
import VeskVPN

// A round icon-only button with a tooltip; Enter, Space and the accessible
// Press action activate it like a click.
ToolButton {
    id: button
    property string iconName
    property color iconColor: Theme.iconColor
    property string tip

    focusPolicy: Qt.StrongFocus
    Accessible.name: tip
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tip

    contentItem: Item {
        implicitWidth: Theme.iconM
        implicitHeight: Theme.iconM
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: Theme.iconM
        }
    }
}
