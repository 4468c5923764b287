import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN
import VeskVPN.Camera

// Sign-in with an access token: typed, scanned from a QR code or delivered
// by a link. A token whose device limit is reached opens the device dialog.
Item {
    id: screen
    objectName: "tokenAccessScreen"
    property var params: ({})

    TokenActivationController {
        id: controller
        initialToken: screen.params && screen.params.token ? screen.params.token : ""
        onDeviceDialogRequested: (token) => deviceDialog.openFor(token)
    }

    QrScannerController {
        id: scanner
        active: controller.scannerOpen && scannerLoader.status === Loader.Ready
        videoOutput: scannerLoader.scanner ? scannerLoader.scanner.videoOutput : null
        onCodesDetected: (texts) => controller.onQrDetected(texts)
        onFailed: (message) => controller.scannerFailed(message)
    }

    FocusFlickable {
        id: form
        objectName: "tokenAccessForm"
        anchors.fill: parent
        visible: !controller.scannerOpen
        contentHeight: column.implicitHeight + 2 * Theme.spacingL

        ColumnLayout {
            id: column
            x: Theme.spacingXl
            y: Theme.spacingL
            width: form.width - 2 * Theme.spacingXl
            spacing: Theme.spacingM

            RowLayout {
                Layout.fillWidth: true
                IconButton {
                    objectName: "tokenAccessBackButton"
                    iconName: "back"
                    iconColor: Theme.onSurface
                    toolTip: qsTr("Back")
                    enabled: Router.canPop
                    onClicked: Router.pop()
                }
                Item { Layout.fillWidth: true }
                AppIcon {
                    name: "shield"
                    color: Theme.primary
                    size: Theme.iconL
                }
            }

            Label {
                objectName: "tokenAccessTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingL
                text: qsTr("Access Token")
                color: Theme.onSurface
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Enter your token or scan QR code to access VPN without an account")
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.fontBody
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingL
                spacing: Theme.spacingS
                TokenField {
                    id: tokenField
                    objectName: "tokenAccessField"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: controller.tokenText
                    fieldError: controller.fieldError
                    onTextChanged: controller.tokenText = text
                    onSubmitted: activateButton.clicked()
                    Component.onCompleted: field.forceActiveFocus()
                }
                IconButton {
                    objectName: "tokenAccessQrButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Theme.spacingXs
                    iconName: "qr_code"
                    iconColor: Theme.primary
                    toolTip: qsTr("Scan QR code")
                    onClicked: controller.openScanner(scanner.cameraAvailable())
                }
            }

            ErrorBox {
                objectName: "tokenAccessErrorBox"
                Layout.fillWidth: true
                text: controller.errorText
            }

            PrimaryButton {
                id: activateButton
                objectName: "tokenAccessActivateButton"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingS
                text: qsTr("Activate Token")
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
                fadeWhenBusy: false
            }

            LinkButton {
                objectName: "tokenAccessForgotLink"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Forgot your access token?")
                onClicked: Router.push("/account-recovery")
            }

            Item { Layout.preferredHeight: Theme.spacingXl }

            LinkButton {
                objectName: "tokenAccessBuyLink"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Get a token from Dashboard")
                onClicked: controller.openBuyTokenPage()
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                LinkButton {
                    objectName: "tokenAccessTermsLink"
                    text: qsTr("Terms")
                    linkColor: Theme.onSurfaceVariant
                    onClicked: controller.openTermsPage()
                }
                Label {
                    textFormat: Text.PlainText
                    text: "  |  "
                    color: Theme.onSurfaceVariant
                    font.pixelSize: Theme.fontSmall
                }
                LinkButton {
                    objectName: "tokenAccessPrivacyLink"
                    text: qsTr("Privacy")
                    linkColor: Theme.onSurfaceVariant
                    onClicked: controller.openPrivacyPage()
                }
            }
        }
    }

    Loader {
        id: scannerLoader
        objectName: "qrScannerLoader"
        anchors.fill: parent
        active: controller.scannerOpen
        sourceComponent: QrScannerView {}
        readonly property QrScannerView scanner: item as QrScannerView
    }
    // Declared here rather than in the loaded component, where the tools
    // cannot follow the loader's context to the controller's id.
    Connections {
        target: scannerLoader.scanner
        function onCloseRequested() {
            controller.scannerOpen = false
        }
    }

    DeviceManagementDialog {
        id: deviceDialog
        objectName: "deviceManagementDialog"
        fromActivation: false
        onRetryRequested: controller.activate(true)
    }
}
