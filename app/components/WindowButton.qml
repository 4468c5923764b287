import QtQuick
import VeskVPN

// A flat title-strip button that lights up under the pointer.
Rectangle {
    id: button
    property string glyph
    property color hoverColor
    property color hoverGlyphColor: Theme.onSurface
    signal clicked

    implicitWidth: Theme.windowButtonWidth
    implicitHeight: Theme.windowButtonHeight
    radius: Theme.radiusS
    color: area.containsMouse ? hoverColor : "transparent"
    Accessible.role: Accessible.Button

    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: area.containsMouse ? button.hoverGlyphColor : Theme.onSurface
        font.pixelSize: Theme.fontBody
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
