import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VeskVPN

// The raised button of both looks: primary fill, on-primary text, 24 × 16
// padding, radius 12. Assistive tools press it through the accessible Press
// action, which Quick Controls' Button reports but does not perform in 6.4.
// While `busy` a small spinner stands in for the label; the owner ignores
// presses then (a faded look unless `fadeWhenBusy` is off).
Button {
    id: button
    property bool busy: false
    property bool fadeWhenBusy: true

    leftPadding: Theme.buttonHorizontalPadding
    rightPadding: Theme.buttonHorizontalPadding
    topPadding: Theme.buttonVerticalPadding
    bottomPadding: Theme.buttonVerticalPadding
    font.pixelSize: Theme.fontBody
    font.weight: Font.DemiBold

    Accessible.name: text
    Accessible.onPressAction: {
        if (button.enabled && !button.busy)
            button.clicked()
    }

    contentItem: Label {
        textFormat: Text.PlainText
        visible: !button.busy
        text: button.text
        font: button.font
        color: Theme.buttonForeground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // The spinner takes the indicator's place, centred where the label is:
    // the label keeps the button's size while it is hidden.
    indicator: BusyIndicator {
        objectName: button.objectName + "Spinner"
        x: button.leftPadding + (button.availableWidth - width) / 2
        y: button.topPadding + (button.availableHeight - height) / 2
        visible: button.busy
        running: button.busy
        width: Theme.iconM
        height: Theme.iconM
        padding: 0
        Material.accent: Theme.buttonForeground
    }

    background: Rectangle {
        implicitHeight: Theme.controlHeight
        radius: Theme.buttonRadius
        color: Theme.buttonBackground
        opacity: button.enabled && !(button.busy && button.fadeWhenBusy) ? 1 : 0.5
        // A veil of the text colour shows hover and press without a second palette.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.buttonForeground
            opacity: button.down ? 0.16 : button.hovered ? 0.08 : 0
        }
        // Reached from the keyboard: a ring just outside the fill, which
        // reads on the filled button where a border of its colour would not.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -Theme.textFieldFocusedBorderWidth * 2
            radius: parent.radius + Theme.textFieldFocusedBorderWidth * 2
            color: "transparent"
            visible: button.visualFocus
            border.color: Theme.textFieldFocusedBorder
            border.width: Theme.textFieldFocusedBorderWidth
        }
    }
}
