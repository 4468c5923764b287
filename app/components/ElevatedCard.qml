import QtQuick
import QtQuick.Controls
import VeskVPN

// A card that shows something, on the shared card decoration. A card that
// opens something is an ElevatedCardButton.
Control {
    id: card
    property real radius: Theme.elevatedCardRadius

    padding: Theme.spacingL

    background: CardBackground {
        radius: card.radius
        showsFocus: card.visualFocus
    }
}
