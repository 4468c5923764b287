import QtQuick
import QtQuick.Controls
import VeskVPN

// A suggested question; choosing it sends it.
Button {
    id: chip
    flat: true
    activeFocusOnTab: true
    leftPadding: Theme.spacingM
    rightPadding: Theme.spacingM
    topPadding: Theme.spacingS
    bottomPadding: Theme.spacingS
    font.pixelSize: Theme.fontSmall
    Accessible.name: text
    Accessible.onPressAction: if (chip.enabled) chip.clicked()
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    contentItem: Label {
        text: chip.text
        font: chip.font
        color: Theme.primary
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: chip.down || chip.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                         : "transparent"
        border.color: chip.visualFocus ? Theme.textFieldFocusedBorder : Theme.primary
        border.width: chip.visualFocus ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth
    }
}
