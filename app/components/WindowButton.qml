import QtQuick

// A flat title-strip button that lights up under the pointer.
Rectangle {
    id: button
    property string glyph
    property color hoverColor
    signal clicked

    implicitWidth: 40
    implicitHeight: 32
    radius: 8
    color: area.containsMouse ? hoverColor : "transparent"
    Accessible.role: Accessible.Button

    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: "#E2E8F0"
        font.pixelSize: 14
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
