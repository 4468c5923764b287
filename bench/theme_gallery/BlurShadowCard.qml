import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import VeskVPN

// The same decoration with a real Gaussian shadow, for comparison.
Item {
    property int index
    anchors.fill: parent
    DropShadow {
        anchors.fill: box
        source: box
        verticalOffset: Theme.shadowOffsetY
        radius: Theme.shadowBlur
        samples: 2 * Theme.shadowBlur + 1
        color: Theme.shadowColor
        transparentBorder: true
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: Theme.elevatedCardRadius
        color: Theme.elevatedCardColor
        border.color: Theme.elevatedCardBorderColor
        border.width: Theme.elevatedCardBorderWidth
        Label {
            x: Theme.spacingL
            y: Theme.spacingL
            text: "Card " + index
            color: Theme.onSurface
            font.pixelSize: Theme.fontBody
        }
    }
}
