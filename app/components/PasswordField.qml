import QtQuick
import VeskVPN

// A password field with an eye button that shows or hides what was typed;
// hidden at first. Prediction and suggestions are off, so the text never
// reaches an input method's dictionary.
AppTextField {
    id: field
    property bool hidden: true
    // The eye button, for tests and assistive tools.
    readonly property alias toggle: eye

    echoMode: hidden ? TextInput.Password : TextInput.Normal
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
    rightPadding: eye.width + Theme.spacingS
    passwordCharacter: "\u2022"

    IconButton {
        id: eye
        objectName: field.objectName + "Toggle"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter
        iconName: field.hidden ? "eye" : "eye_off"
        toolTip: field.hidden ? qsTr("Show password") : qsTr("Hide password")
        onClicked: field.hidden = !field.hidden
    }
}
