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
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.foreground: Theme.onSurface

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    // Sized on the window's overlay: the item that loads the dialog has no
    // size of its own.
    width: Overlay.overlay ? Overlay.overlay.width - 2 * Theme.spacingXl : implicitWidth
    padding: Theme.spacingXl - Theme.spacingXs

    background: Rectangle {
        radius: Theme.radiusM
        color: Theme.surface
        border.color: Theme.outline
    }

    Overlay.modal: ModalScrim {}

    header: RowLayout {
        spacing: Theme.spacingS
        AppIcon {
            Layout.leftMargin: Theme.spacingXl - Theme.spacingXs
            Layout.topMargin: Theme.spacingXl - Theme.spacingXs
            name: "key"
            color: Theme.primary
            size: Theme.iconM
        }
        Label {
            objectName: "tokenSwitchTitle"
            textFormat: Text.PlainText
            Layout.topMargin: Theme.spacingXl - Theme.spacingXs
            Layout.fillWidth: true
            text: qsTr("New Token Detected")
            color: Theme.onSurface
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingM
        Label {
            objectName: "tokenSwitchBody"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("You are already signed in. Would you like to switch to a different token?")
            wrapMode: Text.WordWrap
            color: Theme.onSurfaceVariant
        }
        Control {
            objectName: "tokenSwitchTokenBox"
            Layout.fillWidth: true
            padding: Theme.spacingM
            background: Rectangle {
                radius: Theme.radiusS
                color: Theme.surfaceContainerHighest
                border.color: Theme.primary
            }
            contentItem: RowLayout {
                spacing: Theme.spacingS
                AppIcon {
                    name: "key"
                    color: Theme.primary
                    size: Theme.iconS
                }
                Label {
                    objectName: "tokenSwitchToken"
                    Layout.fillWidth: true
                    text: dialog.token.toUpperCase()
                    // The token comes from a link any web page can make:
                    // markup in it must show as the characters it is.
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    color: Theme.onSurface
                    wrapMode: Text.WrapAnywhere
                }
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spacingS
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "keepCurrentButton"
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Keep Current")
            // Material would set the label in capitals.
            font.capitalization: Font.MixedCase
            flat: true
            onClicked: {
                dialog.close();
                AppRoot.keepCurrent();
            }
        }
        PrimaryButton {
            objectName: "switchTokenButton"
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Switch Token")
            onClicked: {
                dialog.close();
                AppRoot.switchToNewToken(dialog.token);
            }
        }
    }

    PopupTitle {
        popup: dialog
        value: qsTr("New Token Detected")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: dialog
    }
}
