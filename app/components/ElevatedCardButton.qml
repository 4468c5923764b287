import QtQuick
import QtQuick.Controls
import VeskVPN

// A card that opens something, on the shared card decoration. A button, so
// that screen readers read it as one: Quick Controls 6.4 read a control by
// its own type's role whatever Accessible.role says, and a plain card is a
// group to them.
AbstractButton {
    id: card
    property real radius: Theme.elevatedCardRadius

    padding: Theme.spacingL
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus

    background: CardBackground {
        radius: card.radius
        showsFocus: card.visualFocus
    }
}
