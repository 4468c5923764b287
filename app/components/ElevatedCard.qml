import QtQuick
import QtQuick.Controls
import VeskVPN

// The shared card decoration: a filled, outlined box over one soft shadow
// (black at 25 %, 6 px down, 16 px blur). The shadow is a stack of
// translucent rounded rectangles around the card rather than a blur pass:
// no offscreen layer per card, and nothing is redrawn while it stands still.
Control {
    id: card
    property real radius: Theme.elevatedCardRadius
    // Layers of the fake blur; each covers a band of blur / layers pixels.
    readonly property int shadowLayers: 8

    padding: Theme.spacingL

    background: Item {
        Repeater {
            model: card.shadowLayers
            Rectangle {
                // From blur / 2 inside the card's edge to blur / 2 outside,
                // so the edge sits at half strength as with a Gaussian.
                readonly property real spread: Theme.shadowBlur * (index / (card.shadowLayers - 1) - 0.5)
                x: -spread
                y: Theme.shadowOffsetY - spread
                width: card.width + 2 * spread
                height: card.height + 2 * spread
                radius: Math.max(0, card.radius + spread)
                // Stacked layers add up to the shadow colour's alpha inside.
                color: Qt.rgba(Theme.shadowColor.r, Theme.shadowColor.g, Theme.shadowColor.b,
                               1 - Math.pow(1 - Theme.shadowColor.a, 1 / card.shadowLayers))
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: Theme.elevatedCardColor
            border.color: Theme.elevatedCardBorderColor
            border.width: Theme.elevatedCardBorderWidth
        }
    }
}
