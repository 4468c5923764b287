import QtQuick
import QtQuick.Controls
import VeskVPN

// The filled text field of both looks: radius 12, a 1 px outline at rest and
// a 2 px green border with focus. `label` floats above the text once the
// field has focus or content. While `invalid` (its check failed) the border
// and the label take the error colour, at the same widths.
TextField {
    id: field
    property string label
    property bool invalid: false
    readonly property bool floated: activeFocus || length > 0 || preeditText.length > 0

    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingL
    topPadding: label.length > 0 ? Theme.spacingXl : Theme.spacingM
    bottomPadding: Theme.spacingS
    font.pixelSize: Theme.fontBody
    color: Theme.onSurface
    selectionColor: Theme.primary
    selectedTextColor: Theme.onPrimary
    placeholderTextColor: Theme.onSurfaceVariant
    Accessible.name: label

    background: Rectangle {
        implicitHeight: Theme.controlHeight + Theme.spacingS
        radius: Theme.textFieldRadius
        color: Theme.textFieldFill
        border.color: field.invalid ? Theme.error
            : field.activeFocus ? Theme.textFieldFocusedBorder : Theme.textFieldBorder
        border.width: field.activeFocus ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth
    }

    Label {
        objectName: "floatingLabel"
        textFormat: Text.PlainText
        visible: field.label.length > 0
        text: field.label
        x: field.leftPadding
        y: field.floated ? Theme.spacingS : (field.height - height) / 2
        font.pixelSize: field.floated ? Theme.fontCaption : Theme.fontBody
        color: field.invalid ? Theme.error
            : field.activeFocus ? Theme.textFieldFocusedBorder : Theme.onSurfaceVariant
        Behavior on y {
            NumberAnimation { duration: Theme.fadeDuration }
        }
    }
}
