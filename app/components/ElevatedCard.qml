import QtQuick
import QtQuick.Controls
import VeskVPN

// The shared card decoration: a filled, outlined box over one soft shadow
// (black at 25 %, 6 px down, 16 px blur). The shadow is one nine-patch image,
// blurred once in C++ and stretched to the card: a single textured quad per
// card, no offscreen layer or blur pass per frame (bench/theme compares it
// with Qt5Compat's DropShadow).
Control {
    id: card
    property real radius: Theme.elevatedCardRadius

    padding: Theme.spacingL

    background: Item {
        BorderImage {
            readonly property int fixedBorder: Theme.shadowBorder(card.radius)
            x: -Theme.shadowExtent
            y: Theme.shadowOffsetY - Theme.shadowExtent
            width: card.width + 2 * Theme.shadowExtent
            height: card.height + 2 * Theme.shadowExtent
            source: "image://shadow/" + card.radius + "/" + Theme.shadowBlur
            border { left: fixedBorder; right: fixedBorder; top: fixedBorder; bottom: fixedBorder }
            opacity: Theme.shadowColor.a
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
