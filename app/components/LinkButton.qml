import QtQuick
import QtQuick.Controls
import VeskVPN

// A word or two in the primary colour that acts like a link: click, Space,
// Enter or the assistive tools' Press. Greyed and inert while disabled.
AbstractButton {
    id: link
    property color linkColor: Theme.primary
    property int fontSize: Theme.fontSmall

    padding: Theme.spacingXs
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (link.enabled) link.clicked()
    Keys.onReturnPressed: if (link.enabled) link.clicked()
    Keys.onEnterPressed: if (link.enabled) link.clicked()

    contentItem: Label {
        textFormat: Text.PlainText
        text: link.text
        font.pixelSize: link.fontSize
        font.weight: Font.DemiBold
        font.underline: link.enabled && (link.hovered || link.visualFocus)
        color: link.enabled ? link.linkColor : Theme.onSurfaceVariant
        opacity: link.enabled ? 1 : 0.6
    }

    background: Rectangle {
        color: "transparent"
        radius: Theme.radiusS
        border.width: link.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.textFieldFocusedBorder
    }
}
