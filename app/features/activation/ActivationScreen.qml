import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The welcome-style token sign-in, opened from the purchase screen: the
// token field, and a way to buy a token for those who have none.
Item {
    id: screen
    objectName: "activationScreen"
    property var params: ({})

    TokenActivationController {
        id: controller
        onDeviceDialogRequested: (token) => deviceDialog.openFor(token)
    }

    FocusFlickable {
        id: form
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spacingL

        ColumnLayout {
            id: column
            x: Theme.spacingXl
            y: Theme.spacingL
            width: form.width - 2 * Theme.spacingXl
            spacing: Theme.spacingM

            IconButton {
                objectName: "activationBackButton"
                visible: Router.canPop
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }

            Rectangle {
                objectName: "activationBrandTile"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.spacingM
                implicitWidth: Theme.brandTile
                implicitHeight: Theme.brandTile
                radius: Theme.radiusXl
                color: Theme.primary
                Label {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: qsTr("V", "the brand's initial")
                    font.pixelSize: Theme.fontBrand
                    font.weight: Font.Bold
                    color: Theme.onPrimary
                }
            }
            Label {
                objectName: "activationTitle"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Welcome to Vesk VPN")
                color: Theme.onSurface
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Secure, fast VPN by Ondrava")
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.fontBody
            }

            ElevatedCard {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingM
                implicitHeight: cardColumn.implicitHeight + 2 * Theme.spacingL
                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: Theme.spacingL
                    spacing: Theme.spacingM
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Enter Access Token")
                        color: Theme.onSurface
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                    }
                    TokenField {
                        id: tokenField
                        objectName: "activationField"
                        Layout.fillWidth: true
                        leadingIcon: "key"
                        text: controller.tokenText
                        fieldError: controller.fieldError
                        onTextChanged: controller.tokenText = text
                        onSubmitted: activateButton.clicked()
                        Component.onCompleted: field.forceActiveFocus()
                    }
                    ErrorBox {
                        objectName: "activationErrorBox"
                        Layout.fillWidth: true
                        text: controller.errorText
                    }
                    PrimaryButton {
                        id: activateButton
                        objectName: "activationActivateButton"
                        Layout.fillWidth: true
                        text: qsTr("Activate Token")
                        enabled: !controller.busy
                        activeFocusOnTab: true
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: {
                            if (controller.busy)
                                return;
                            controller.activate();
                            // A failed check puts the focus on the field: a screen reader
                            // names it and reads why (its description).
                            if (controller.fieldError.length > 0)
                                tokenField.field.forceActiveFocus(Qt.TabFocusReason);
                        }
                        busy: controller.busy
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: purchaseColumn.implicitHeight + 2 * Theme.spacingL
                radius: Theme.radiusM
                color: "transparent"
                border.color: Theme.outline
                ColumnLayout {
                    id: purchaseColumn
                    anchors.fill: parent
                    anchors.margins: Theme.spacingL
                    spacing: Theme.spacingS
                    Label {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Don't have a token?")
                        color: Theme.onSurfaceVariant
                        font.pixelSize: Theme.fontBody
                    }
                    Button {
                        id: purchaseButton
                        objectName: "activationPurchaseButton"
                        Layout.fillWidth: true
                        text: qsTr("Purchase a VPN Token")
                        flat: true
                        activeFocusOnTab: true
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: controller.openPurchasePage()
                        contentItem: RowLayout {
                            spacing: Theme.spacingS
                            Item { Layout.fillWidth: true }
                            AppIcon {
                                name: "cart"
                                color: Theme.primary
                                size: Theme.iconS
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: purchaseButton.text
                                color: Theme.primary
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.spacingS
                text: qsTr("By Ondrava")
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.fontCaption
            }
        }
    }

    DeviceManagementDialog {
        id: deviceDialog
        objectName: "deviceManagementDialog"
        fromActivation: true
        onRetryRequested: controller.activate(true)
    }
}
