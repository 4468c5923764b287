import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The quieter companion of PrimaryButton: an outlined button in the text
// colour, with an optional icon before the label.
AbstractButton {
    id: button
    property string iconName

    leftPadding: Theme.buttonHorizontalPadding
    rightPadding: Theme.buttonHorizontalPadding
    topPadding: Theme.buttonVerticalPadding
    bottomPadding: Theme.buttonVerticalPadding
    font.pixelSize: Theme.fontBody
    font.weight: Font.DemiBold
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    contentItem: RowLayout {
        spacing: Theme.spacingS
        Item {
            Layout.fillWidth: true
        }
        AppIcon {
            visible: button.iconName.length > 0
            name: button.iconName
            color: Theme.onSurface
            size: Theme.iconS
        }
        Label {
            textFormat: Text.PlainText
            text: button.text
            font: button.font
            color: Theme.onSurface
            elide: Text.ElideRight
        }
        Item {
            Layout.fillWidth: true
        }
    }

    background: Rectangle {
        implicitHeight: Theme.controlHeight
        radius: Theme.buttonRadius
        color: button.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
             : button.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
             : "transparent"
        border.color: button.visualFocus ? Theme.textFieldFocusedBorder : Theme.outline
        border.width: button.visualFocus ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth
    }
}
