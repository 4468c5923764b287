import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One device of the list: type icon, name, "Active" when it is, a chevron.
// Click, Enter, Space or assistive tools' Press open its details.
ItemDelegate {
    id: item
    property var device: ({})
    signal opened()

    hoverEnabled: true
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    padding: Theme.spacingM
    Accessible.role: Accessible.Button
    Accessible.name: device.name + (device.active ? " " + qsTr("Active") : "")
    Accessible.onPressAction: item.opened()
    onClicked: item.opened()
    Keys.onReturnPressed: item.opened()
    Keys.onEnterPressed: item.opened()

    background: Rectangle {
        radius: Theme.radiusM
        color: item.down || item.hovered ? Theme.surfaceContainerHighest : Theme.cardColor
        border.width: item.visualFocus ? Theme.textFieldFocusedBorderWidth : Theme.elevatedCardBorderWidth
        border.color: item.visualFocus ? Theme.textFieldFocusedBorder : Theme.outline
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM
        Rectangle {
            implicitWidth: Theme.iconL + Theme.spacingM
            implicitHeight: implicitWidth
            radius: Theme.radiusM
            color: Theme.surfaceContainerHighest
            AppIcon {
                objectName: "deviceIcon_" + item.device.id
                anchors.centerIn: parent
                name: item.device.icon
                color: Theme.primary
                size: Theme.iconM
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Label {
                objectName: "deviceName_" + item.device.id
                Layout.fillWidth: true
                text: item.device.name
                // Sent by whichever device joined the account.
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                visible: item.device.active === true
                text: qsTr("Active")
                font.pixelSize: Theme.fontSmall
                color: Theme.stateConnected
            }
        }
        AppIcon {
            name: "chevron_right"
            color: Theme.onSurfaceVariant
            size: Theme.iconS
        }
    }
}
