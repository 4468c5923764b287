import QtQuick
import VeskVPN

// The shared card decoration: a filled, outlined box over one soft shadow
// (black at 25 %, 6 px down, 16 px blur). The shadow is one nine-patch image,
// blurred once in C++ at the screen's pixel density and stretched to the
// card: a few textured quads per card, no offscreen layer or blur pass per
// frame (bench/theme compares it with Qt5Compat's DropShadow).
Item {
    id: decoration
    property real radius: Theme.elevatedCardRadius
    // A card that takes the keyboard focus (a card that opens something)
    // shows it as the fields do.
    property bool showsFocus: false

    CardShadow {
        anchors.fill: parent
        anchors.topMargin: Theme.shadowOffsetY
        anchors.bottomMargin: -Theme.shadowOffsetY
        radius: decoration.radius
        blur: Theme.shadowBlur
        opacity: Theme.shadowColor.a
    }
    Rectangle {
        anchors.fill: parent
        radius: decoration.radius
        color: Theme.elevatedCardColor
        border.color: decoration.showsFocus ? Theme.textFieldFocusedBorder : Theme.elevatedCardBorderColor
        border.width: decoration.showsFocus ? Theme.textFieldFocusedBorderWidth : Theme.elevatedCardBorderWidth
    }
}
