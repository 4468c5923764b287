import QtQuick
import QtQuick.Controls
import VeskVPN

// A flat text button of a dialog's button row. Enter, Space and assistive
// tools' Press activate it.
Button {
    id: button
    property color textColor: Theme.primary

    flat: true
    activeFocusOnTab: true
    font.pixelSize: Theme.fontBody
    font.weight: Font.DemiBold
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: Label {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: button.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
