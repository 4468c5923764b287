pragma ComponentBehavior: Bound
import QtQuick
import VeskVPN

// A flat title-strip button that lights up under the pointer. Its mark, a
// dash or a cross, is drawn from bars.
Rectangle {
    id: button
    property bool cross: false
    property color hoverColor
    property color hoverGlyphColor: Theme.onSurface
    readonly property color glyphColor: area.containsMouse ? hoverGlyphColor : Theme.onSurface
    signal clicked

    implicitWidth: Theme.windowButtonWidth
    implicitHeight: Theme.windowButtonHeight
    radius: Theme.radiusS
    color: area.containsMouse ? hoverColor : "transparent"
    Accessible.role: Accessible.Button

    Repeater {
        model: button.cross ? [45, -45] : [0]
        Rectangle {
            required property int modelData
            anchors.centerIn: parent
            // The cross's bars are its diagonals, so as long as the dash.
            width: button.cross ? Theme.windowGlyph * Math.SQRT2 : Theme.windowGlyph
            height: Theme.windowGlyphStroke
            radius: height / 2
            rotation: modelData
            antialiasing: true
            color: button.glyphColor
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
