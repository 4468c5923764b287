import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// A yes-or-no question in the middle of the window. Escape, a click outside
// and "Cancel" all answer no; only the confirm button emits `confirmed`.
// The buttons are named after the dialog: <objectName>Cancel and
// <objectName>Confirm.
Dialog {
    id: dialog

    property string titleText
    property string bodyText
    property string confirmText
    property bool destructive: false
    signal confirmed()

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

    header: Label {
        objectName: dialog.objectName + "Title"
        textFormat: Text.PlainText
        topPadding: Theme.spacingXl - Theme.spacingXs
        leftPadding: Theme.spacingXl - Theme.spacingXs
        rightPadding: Theme.spacingXl - Theme.spacingXs
        text: dialog.titleText
        color: Theme.onSurface
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    contentItem: Label {
        objectName: dialog.objectName + "Body"
        text: dialog.bodyText
        // Questions name what they act on (a device's name, say): texts from
        // outside show as the characters they are.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    footer: RowLayout {
        spacing: Theme.spacingS
        Item {
            Layout.fillWidth: true
        }
        DialogButton {
            objectName: dialog.objectName + "Cancel"
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: dialog.objectName + "Confirm"
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingM
            text: dialog.confirmText
            textColor: dialog.destructive ? Theme.error : Theme.primary
            onClicked: {
                dialog.close();
                dialog.confirmed();
            }
        }
    }

    PopupTitle {
        popup: dialog
        value: dialog.titleText
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: dialog
    }
}
