import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Edits the DNS servers: the field starts with the current text, a chip
// puts in its preset, "Save" stores the text exactly as typed. Entries that
// are not IP addresses are pointed out below the field, not refused.
Dialog {
    id: dialog
    objectName: "dnsDialog"

    property var view
    signal saved(string text)

    function openWith(text) {
        field.text = text;
        open();
        field.forceActiveFocus();
    }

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
        objectName: "dnsDialogTitle"
        textFormat: Text.PlainText
        topPadding: Theme.spacingXl - Theme.spacingXs
        leftPadding: Theme.spacingXl - Theme.spacingXs
        text: qsTr("DNS Servers")
        color: Theme.onSurface
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
    }

    // The dialog fills, focuses and reads the field by its id, so the content
    // is built with the dialog rather than deferred; the style gives a dialog
    // no content of its own, so nothing is built twice.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: Theme.spacingM
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Enter DNS servers separated by commas.")
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.fontBody
        }
        AppTextField {
            id: field
            objectName: "dnsField"
            Layout.fillWidth: true
            label: qsTr("DNS Servers")
            placeholderText: field.activeFocus ? qsTr("8.8.8.8, 1.1.1.1") : ""
            // What is wrong with the entry is heard with the field.
            Accessible.description: hint.text.length > 0 ? hint.text : placeholderText
            activeFocusOnTab: true
            Keys.onReturnPressed: saveButton.clicked()
            Keys.onEnterPressed: saveButton.clicked()
        }
        Label {
            id: hint
            objectName: "dnsHint"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.view ? dialog.view.dnsHint(field.text) : ""
            wrapMode: Text.Wrap
            // A long entry is cut here, not spread over the buttons.
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.error
            font.pixelSize: Theme.fontSmall
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Repeater {
                model: dialog.view ? dialog.view.dnsPresets : []
                // The chips read and fill the address field by its id. Qt 6.4's
                // linter sees an enclosing id in a delegate only under
                // "pragma ComponentBehavior: Bound", which this Qt cannot give
                // a dialog with a modal scrim (the scrim would not be built).
                delegate: Button {
                    id: chip
                    required property var modelData
                    objectName: "dnsPreset" + modelData.label
                    text: modelData.label
                    flat: true
                    activeFocusOnTab: true
                    font.pixelSize: Theme.fontSmall
                    Accessible.name: modelData.label + " " + modelData.text
                    Accessible.onPressAction: chip.clicked()
                    Keys.onReturnPressed: chip.clicked()
                    Keys.onEnterPressed: chip.clicked()
                    onClicked: field.text = chip.modelData.text // qmllint disable unqualified
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: chip.text
                        font: chip.font
                        color: field.text === chip.modelData.text ? Theme.onPrimary : Theme.onSurface // qmllint disable unqualified
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: Theme.controlHeight - Theme.spacingM
                        radius: height / 2
                        color: field.text === chip.modelData.text ? Theme.primary : Theme.surfaceContainerHighest // qmllint disable unqualified
                        border.width: chip.visualFocus ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth
                        border.color: chip.visualFocus ? Theme.textFieldFocusedBorder : Theme.outline
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spacingS
        Item {
            Layout.fillWidth: true
        }
        DialogButton {
            objectName: "dnsDialogCancel"
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
        DialogButton {
            id: saveButton
            objectName: "dnsDialogSave"
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Save")
            onClicked: {
                dialog.saved(field.text);
                dialog.close();
            }
        }
    }

    PopupTitle {
        popup: dialog
        value: qsTr("DNS Servers")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: dialog
    }
}
