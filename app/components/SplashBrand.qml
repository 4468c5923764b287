import QtQuick
import VeskVPN

// The brand as every start shows it: the tile with the initial, the name and
// a small spinner. The app root draws it on its very first frame and the
// splash screen draws the same, so the hand-over between them is not seen.
// Plain Qt Quick only: the first frame does not wait for Quick Controls.
Column {
    id: brand
    spacing: Theme.spacingL

    Rectangle {
        objectName: "splashTile"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Theme.brandTile
        height: Theme.brandTile
        radius: Theme.radiusXl
        color: Theme.primary

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("V", "the brand's initial")
            font.pixelSize: Theme.fontBrand
            font.weight: Font.Bold
            renderType: Text.NativeRendering
            color: Theme.onPrimary
        }
    }

    Text {
        objectName: "splashTitle"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Vesk VPN")
        font.pixelSize: Theme.fontDisplay
        font.weight: Font.Bold
        renderType: Text.NativeRendering
        color: Theme.onSurface
    }

    // The spinner sits a step further down than the column's spacing.
    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Theme.progressIndicator
        height: Theme.progressIndicator + Theme.spacingM

        // A ring of dots fading behind the lead one, turning. Drawn from
        // rounded rectangles like the tile, so the first frame needs no
        // picture and no further shader.
        Item {
            id: spinner
            objectName: "splashProgress"
            anchors.bottom: parent.bottom
            width: Theme.progressIndicator
            height: Theme.progressIndicator

            // Item.visible stays true while the window is hidden or
            // minimised; an animation left running there costs CPU for as
            // long as the client sits in the tray.
            readonly property bool running: visible && Window.visibility !== Window.Hidden
                && Window.visibility !== Window.Minimized

            Repeater {
                model: Theme.spinnerDots
                Rectangle {
                    required property int index
                    readonly property real angle: 2 * Math.PI * index / Theme.spinnerDots
                    width: Theme.spinnerDot
                    height: Theme.spinnerDot
                    radius: Theme.spinnerDot / 2
                    // The dots sit in the spinner, the repeater's parent.
                    x: (parent.width - width) / 2 * (1 + Math.sin(angle))
                    y: (parent.height - height) / 2 * (1 - Math.cos(angle))
                    color: Theme.primary
                    opacity: 1 - index / Theme.spinnerDots
                }
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: Theme.spinnerTurn
                loops: Animation.Infinite
                running: spinner.running
            }
        }
    }
}
