import QtQuick
import QtQuick.Controls
import VeskVPN

// A text that acts as a link: primary colour, underlined on hover and focus,
// pressed by click, Enter, Space or assistive tools.
AbstractButton {
    id: link
    property color textColor: Theme.primary
    property int pixelSize: Theme.fontSmall

    padding: Theme.spacingXs
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (link.enabled) link.clicked()
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    contentItem: Label {
        text: link.text
        color: link.textColor
        font.pixelSize: link.pixelSize
        font.weight: Font.Medium
        font.underline: link.hovered || link.visualFocus
        horizontalAlignment: Text.AlignHCenter
    }
    background: Item {}
}
