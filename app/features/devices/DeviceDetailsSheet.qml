import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A device's details: type, name, status, protocol, data used and server,
// and the way to remove it.
BottomSheet {
    id: sheet
    objectName: "deviceDetailsSheet"
    title: sheet.device.name || ""
    property var device: ({})
    signal removeRequested(var device)

    component StatItem: ColumnLayout {
        property string label
        property string value
        property string valueName
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: Theme.spacingXs
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: parent.label
            font.pixelSize: Theme.fontSmall
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: parent.valueName
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: parent.value
            elide: Text.ElideRight
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
    }

    RowLayout {
        width: parent.width
        spacing: Theme.spacingM
        Rectangle {
            implicitWidth: Theme.iconL + Theme.spacingL
            implicitHeight: implicitWidth
            radius: Theme.radiusM
            color: Theme.surfaceContainerHighest
            AppIcon {
                anchors.centerIn: parent
                name: sheet.device.icon || "devices"
                color: Theme.primary
                size: Theme.iconL
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Label {
                objectName: "deviceDetailsName"
                Layout.fillWidth: true
                text: sheet.device.name || ""
                // Sent by whichever device joined the account.
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            RowLayout {
                spacing: Theme.spacingS
                Rectangle {
                    implicitWidth: Theme.spacingS
                    implicitHeight: implicitWidth
                    radius: width / 2
                    color: sheet.device.active ? Theme.stateConnected : Theme.onSurfaceVariant
                }
                Label {
                    objectName: "deviceDetailsStatus"
                    textFormat: Text.PlainText
                    text: sheet.device.active ? qsTr("Active") : qsTr("Inactive")
                    font.pixelSize: Theme.fontSmall
                    color: sheet.device.active ? Theme.stateConnected : Theme.onSurfaceVariant
                }
            }
        }
    }

    Rectangle {
        width: parent.width
        height: stats.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.surfaceContainerHighest
        RowLayout {
            id: stats
            anchors.fill: parent
            anchors.margins: Theme.spacingM
            StatItem {
                label: qsTr("Protocol")
                value: sheet.device.protocol || ""
                valueName: "deviceDetailsProtocol"
            }
            StatItem {
                label: qsTr("Data Used")
                value: sheet.device.dataUsed || ""
                valueName: "deviceDetailsDataUsed"
            }
            StatItem {
                label: qsTr("Server")
                value: sheet.device.server || ""
                valueName: "deviceDetailsServer"
            }
        }
    }

    Button {
        id: removeButton
        objectName: "removeDeviceButton"
        width: parent.width
        text: qsTr("Remove Device")
        activeFocusOnTab: true
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        Accessible.name: text
        Accessible.onPressAction: removeButton.clicked()
        Keys.onReturnPressed: removeButton.clicked()
        Keys.onEnterPressed: removeButton.clicked()
        onClicked: sheet.removeRequested(sheet.device)
        contentItem: Label {
            textFormat: Text.PlainText
            text: removeButton.text
            font: removeButton.font
            color: Theme.onError
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: Theme.controlHeight
            radius: Theme.buttonRadius
            color: Theme.error
            border.width: removeButton.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
            border.color: Theme.onSurface
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.onError
                opacity: removeButton.down ? 0.16 : removeButton.hovered ? 0.08 : 0
            }
        }
    }
}
