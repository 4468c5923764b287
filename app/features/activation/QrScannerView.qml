import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import VeskVPN

// The scanner view: the camera's picture filling the screen (cropped, not
// stretched), a square frame to aim with, a close button and a hint.
// Escape closes it as the close button does.
Rectangle {
    id: view
    objectName: "qrScannerView"
    property alias videoOutput: preview
    signal closeRequested()

    // Dark in both looks, as a camera view is.
    readonly property color ink: Theme.dark ? Theme.onSurface : Theme.screenBackground
    color: Theme.dark ? Theme.screenBackground : Theme.onSurface
    focus: true
    Component.onCompleted: closeButton.forceActiveFocus()
    Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
    Keys.onEscapePressed: view.closeRequested()

    VideoOutput {
        id: preview
        objectName: "qrScannerPreview"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }

    Item {
        id: frame
        objectName: "qrScannerFrame"
        readonly property real side: Math.min(view.width, view.height) * 0.65
        width: side
        height: side
        anchors.centerIn: parent
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: Theme.radiusL
            border.width: Theme.textFieldFocusedBorderWidth * 2
            border.color: Theme.primary
        }
    }

    RowLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingS
        IconButton {
            id: closeButton
            objectName: "qrScannerCloseButton"
            iconName: "close"
            iconColor: view.ink
            toolTip: qsTr("Close scanner")
            onClicked: view.closeRequested()
        }
        Label {
            objectName: "qrScannerTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Scan QR Code")
            color: view.ink
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
        }
    }

    Label {
        objectName: "qrScannerHint"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingXxl
        width: parent.width - 2 * Theme.spacingXl
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("Point at a Vesk VPN token QR code")
        color: view.ink
        font.pixelSize: Theme.fontBody
    }
}
