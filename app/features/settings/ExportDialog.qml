import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Where the configuration was saved and how to use it with WireGuard.
Dialog {
    id: dialog
    objectName: "exportDialog"

    property string path
    property string wireGuardUrl
    signal copyRequested()

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.foreground: Theme.onSurface

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: parent ? parent.width - 2 * Theme.spacingXl : implicitWidth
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
            name: "check_circle"
            color: Theme.stateConnected
            size: Theme.iconM
        }
        Label {
            textFormat: Text.PlainText
            Layout.topMargin: Theme.spacingXl - Theme.spacingXs
            Layout.fillWidth: true
            text: qsTr("Config Exported")
            color: Theme.onSurface
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingS
        Label {
            textFormat: Text.PlainText
            text: qsTr("Configuration saved to:")
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.fontBody
        }
        Control {
            Layout.fillWidth: true
            padding: Theme.spacingS
            background: Rectangle {
                radius: Theme.radiusS
                color: Theme.surfaceContainerHighest
            }
            contentItem: TextEdit {
                objectName: "exportPath"
                textFormat: Text.PlainText
                text: dialog.path
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurface
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.topMargin: Theme.spacingS
            text: qsTr("To use:")
            color: Theme.onSurface
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
        }
        // The address moves to its own line whole rather than splitting after
        // "https://"; only an address wider than the dialog wraps.
        Flow {
            objectName: "exportStepDownload"
            Layout.fillWidth: true

            Label {
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, parent.width)
                text: qsTr("1. Download WireGuard from ")
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.fontSmall
            }
            Label {
                objectName: "exportWireGuardAddress"
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, parent.width)
                text: dialog.wireGuardUrl
                wrapMode: Text.WrapAnywhere
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.fontSmall
            }
        }
        Label {
            textFormat: Text.PlainText
            text: qsTr("2. Import the config file")
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.fontSmall
        }
        Label {
            textFormat: Text.PlainText
            text: qsTr("3. Activate the tunnel")
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.fontSmall
        }
    }

    footer: RowLayout {
        spacing: Theme.spacingS
        Item {
            Layout.fillWidth: true
        }
        DialogButton {
            objectName: "exportCopyButton"
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Copy Config")
            onClicked: {
                dialog.close();
                dialog.copyRequested();
            }
        }
        DialogButton {
            objectName: "exportOkButton"
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("OK")
            onClicked: dialog.close()
        }
    }

    PopupTitle {
        popup: dialog
        value: qsTr("Config Exported")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: dialog
    }
}
