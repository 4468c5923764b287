import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The token field: shown in capitals as the user types (the text is kept
// as typed; the check and the sign-in upper-case it), with the check's
// message under it. Enter submits.
ColumnLayout {
    id: root
    property alias text: field.text
    property string fieldError
    property string leadingIcon
    property alias field: field
    signal submitted()

    spacing: Theme.spacingXs

    AppTextField {
        id: field
        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        leftPadding: root.leadingIcon.length > 0 ? Theme.spacingL + Theme.iconM + Theme.spacingS : Theme.spacingL
        topPadding: Theme.spacingM
        placeholderText: "VESK-XXXX-XXXX-XXXX"
        font.capitalization: Font.AllUppercase
        font.family: "monospace"
        inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
        activeFocusOnTab: true
        Accessible.name: qsTr("Access token")
        invalid: root.fieldError.length > 0
        Accessible.description: root.fieldError
        onAccepted: root.submitted()

        AppIcon {
            visible: root.leadingIcon.length > 0
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            name: root.leadingIcon
            color: Theme.onSurfaceVariant
            size: Theme.iconM
        }
    }

    Label {
        objectName: root.objectName + "Error"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacingL
        visible: root.fieldError.length > 0
        text: root.fieldError
        color: Theme.error
        font.pixelSize: Theme.fontCaption
        wrapMode: Text.Wrap
    }
}
