import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Asks a signed-in user whether a token that came in by link replaces the
// current sign-in. AppRoot says when to open and does the switching.
Dialog {
    id: dialog
    objectName: "tokenSwitchDialog"

    property string token: ""

    // A popup takes its colours from the window, not from the root item.
    Material.theme: Material.Dark
    Material.accent: "#22C55E"

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: parent ? Math.min(380, parent.width - 32) : 380
    padding: 20

    background: Rectangle {
        radius: 12
        color: dialog.Material.dialogColor
        border.color: dialog.Material.dividerColor
    }

    Overlay.modal: Rectangle {
        color: "#99000000"
    }

    header: RowLayout {
        spacing: 10
        Image {
            Layout.leftMargin: 20
            Layout.topMargin: 20
            source: "qrc:/assets/icons/key.svg"
            sourceSize: Qt.size(22, 22)
        }
        Label {
            objectName: "tokenSwitchTitle"
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: qsTr("New Token Detected")
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    contentItem: ColumnLayout {
        spacing: 14
        Label {
            objectName: "tokenSwitchBody"
            Layout.fillWidth: true
            text: qsTr("You are already signed in. Would you like to switch to a different token?")
            wrapMode: Text.WordWrap
        }
        Rectangle {
            objectName: "tokenSwitchTokenBox"
            Layout.fillWidth: true
            implicitHeight: tokenRow.implicitHeight + 20
            radius: 8
            color: "transparent"
            border.color: dialog.Material.accent
            RowLayout {
                id: tokenRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                Image {
                    source: "qrc:/assets/icons/key.svg"
                    sourceSize: Qt.size(16, 16)
                }
                Label {
                    objectName: "tokenSwitchToken"
                    Layout.fillWidth: true
                    text: dialog.token.toUpperCase()
                    font.family: "monospace"
                    wrapMode: Text.WrapAnywhere
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "keepCurrentButton"
            Layout.bottomMargin: 12
            text: qsTr("Keep Current")
            flat: true
            onClicked: {
                dialog.close();
                AppRoot.keepCurrent();
            }
        }
        Button {
            objectName: "switchTokenButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: qsTr("Switch Token")
            highlighted: true
            onClicked: {
                dialog.close();
                AppRoot.switchToNewToken();
            }
        }
    }

    Connections {
        target: AppRoot
        function onDialogRequested(token) {
            dialog.token = token;
            dialog.open();
        }
    }
}
