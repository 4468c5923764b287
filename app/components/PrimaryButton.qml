import QtQuick
import QtQuick.Controls
import VeskVPN

// The raised button of both looks: primary fill, on-primary text, 24 × 16
// padding, radius 12. Assistive tools press it through the accessible Press
// action, which Quick Controls' Button reports but does not perform in 6.4.
Button {
    id: button

    leftPadding: Theme.buttonHorizontalPadding
    rightPadding: Theme.buttonHorizontalPadding
    topPadding: Theme.buttonVerticalPadding
    bottomPadding: Theme.buttonVerticalPadding
    font.pixelSize: Theme.fontBody
    font.weight: Font.DemiBold

    Accessible.name: text
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked()
    }

    contentItem: Label {
        text: button.text
        font: button.font
        color: Theme.buttonForeground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: Theme.controlHeight
        radius: Theme.buttonRadius
        color: Theme.buttonBackground
        opacity: button.enabled ? 1 : 0.5
        // A veil of the text colour shows hover and press without a second palette.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.buttonForeground
            opacity: button.down ? 0.16 : button.hovered ? 0.08 : 0
        }
    }
}
