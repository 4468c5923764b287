import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The devices bound to a token whose device limit is reached: the user
// removes one, and the sign-in is retried at once. Tapping outside does not
// close it; "Cancel" (or Escape) does.
Dialog {
    id: dialog

    property bool fromActivation: false
    property string token
    // After a removal: the screen signs in again without the field's check.
    signal retryRequested()

    function openFor(newToken) {
        token = newToken
        if (!opened)
            open()
        controller.load()
    }

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.foreground: Theme.onSurface

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: parent ? parent.width - 2 * Theme.spacingXl : implicitWidth
    padding: Theme.spacingL
    onOpened: cancelButton.forceActiveFocus()

    background: Rectangle {
        radius: Theme.radiusM
        color: Theme.surface
        border.color: Theme.outline
    }
    Overlay.modal: ModalScrim {}

    DeviceManagementController {
        id: controller
        token: dialog.token
        fromActivation: dialog.fromActivation
        onRemoved: {
            dialog.close()
            dialog.retryRequested()
        }
    }

    header: RowLayout {
        spacing: Theme.spacingS
        AppIcon {
            Layout.leftMargin: Theme.spacingL
            Layout.topMargin: Theme.spacingL
            name: "devices"
            color: Theme.error
            size: Theme.iconM
        }
        Label {
            objectName: "deviceDialogTitle"
            textFormat: Text.PlainText
            Layout.topMargin: Theme.spacingL
            Layout.fillWidth: true
            text: qsTr("Device Limit Reached")
            color: Theme.onSurface
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
        }
    }

    // The device rows' delegate names its root to reach its model data, so
    // the content is built with the dialog rather than deferred; the style
    // gives a dialog no content of its own, so nothing is built twice.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: Theme.spacingM
        Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
        Keys.onEscapePressed: dialog.close()

        Label {
            objectName: "deviceDialogLimitText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: controller.limitText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
        }

        BusyIndicator {
            objectName: "deviceDialogSpinner"
            Layout.alignment: Qt.AlignHCenter
            visible: controller.loading
            running: visible
            implicitWidth: Theme.progressIndicator
            implicitHeight: Theme.progressIndicator
        }

        ErrorBox {
            objectName: "deviceDialogErrorBox"
            Layout.fillWidth: true
            visible: !controller.loading && controller.errorText.length > 0
            text: controller.errorText
        }

        Label {
            objectName: "deviceDialogEmpty"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: !controller.loading && controller.errorText.length === 0 && controller.devices.length === 0
            text: qsTr("No devices found")
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onSurfaceVariant
        }

        ListView {
            objectName: "deviceDialogList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 300)
            visible: !controller.loading && controller.errorText.length === 0 && controller.devices.length > 0
            clip: true
            spacing: Theme.spacingXs
            boundsBehavior: Flickable.StopAtBounds
            model: controller.devices
            // Shown only while the list is taller than its place.
            ScrollBar.vertical: ScrollBar { policy: size < 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            // A row acts through the controller and the confirmation by their
            // ids. Qt 6.4's linter sees an enclosing id in a delegate only
            // under "pragma ComponentBehavior: Bound", which this Qt cannot
            // give a dialog with a modal scrim (the scrim would not be built).
            delegate: RowLayout {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                spacing: Theme.spacingM
                AppIcon {
                    objectName: "deviceIcon_" + row.modelData.id
                    property string iconName: row.modelData.icon
                    name: row.modelData.icon
                    color: Theme.primary
                    size: Theme.iconM
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "deviceName_" + row.modelData.id
                        Layout.fillWidth: true
                        text: row.modelData.name
                        // Sent by whichever device joined the account.
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onSurface
                        font.pixelSize: Theme.fontBody
                    }
                    RowLayout {
                        spacing: Theme.spacingXs
                        Rectangle {
                            implicitWidth: Theme.spacingS
                            implicitHeight: Theme.spacingS
                            radius: width / 2
                            color: row.modelData.active ? Theme.stateConnected : Theme.onSurfaceVariant
                        }
                        Label {
                            objectName: "deviceStatus_" + row.modelData.id
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: row.modelData.statusLine
                            elide: Text.ElideRight
                            color: Theme.onSurfaceVariant
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                }
                Item {
                    implicitWidth: Theme.controlHeight
                    implicitHeight: Theme.controlHeight
                    IconButton {
                        objectName: "deviceRemoveButton_" + row.modelData.id
                        anchors.centerIn: parent
                        visible: controller.removingDeviceId !== row.modelData.id // qmllint disable unqualified
                        enabled: controller.removingDeviceId === -1 // qmllint disable unqualified
                        iconName: "delete"
                        iconColor: Theme.error
                        toolTip: qsTr("Remove %1").arg(row.modelData.name)
                        onClicked: confirmDialog.ask(row.modelData.id) // qmllint disable unqualified
                    }
                    BusyIndicator {
                        objectName: "deviceRemoveSpinner_" + row.modelData.id
                        anchors.centerIn: parent
                        visible: controller.removingDeviceId === row.modelData.id // qmllint disable unqualified
                        running: visible
                        implicitWidth: Theme.iconM
                        implicitHeight: Theme.iconM
                    }
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "deviceDialogCancelButton"
            Layout.rightMargin: Theme.spacingM
            Layout.bottomMargin: Theme.spacingS
            text: qsTr("Cancel")
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.name: text
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: dialog.close()
        }
    }

    // "Remove Device?": yes removes, anything else leaves the list as it is.
    Dialog {
        id: confirmDialog
        objectName: "removeDeviceDialog"
        property var deviceId: -1
        function ask(id) {
            deviceId = id
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.accent: Theme.primary
        Material.foreground: Theme.onSurface
        width: parent ? parent.width - 3 * Theme.spacingXl : implicitWidth
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Remove Device?")
        padding: Theme.spacingL
        onOpened: confirmCancel.forceActiveFocus()
        PopupTitle {
            popup: confirmDialog
            value: confirmDialog.title
        }
        background: Rectangle {
            radius: Theme.radiusM
            color: Theme.surface
            border.color: Theme.outline
        }
        Overlay.modal: ModalScrim {}
        header: Label {
            objectName: "removeDeviceTitle"
            textFormat: Text.PlainText
            leftPadding: Theme.spacingL
            topPadding: Theme.spacingL
            text: confirmDialog.title
            color: Theme.onSurface
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
        }
        contentItem: Label {
            objectName: "removeDeviceText"
            text: confirmDialog.opened || confirmDialog.visible ? controller.confirmationText(confirmDialog.deviceId) : ""
            // It names the device as the device sent its name.
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                id: confirmCancel
                objectName: "removeDeviceCancelButton"
                Layout.bottomMargin: Theme.spacingS
                text: qsTr("Cancel")
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: confirmDialog.close()
            }
            Button {
                objectName: "removeDeviceConfirmButton"
                Layout.rightMargin: Theme.spacingM
                Layout.bottomMargin: Theme.spacingS
                text: qsTr("Remove")
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: Theme.error
                Accessible.name: text
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    confirmDialog.close()
                    controller.removeDevice(confirmDialog.deviceId)
                }
            }
        }
    }

    PopupTitle {
        popup: dialog
        value: qsTr("Device Limit Reached")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: dialog
    }
}
