import QtQuick
import QtQuick.Controls
import VeskVPN

ElevatedCard {
    property int index
    anchors.fill: parent
    contentItem: Label {
        text: "Card " + index
        color: Theme.onSurface
        font.pixelSize: Theme.fontBody
    }
}
