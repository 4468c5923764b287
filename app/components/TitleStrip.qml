import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Drag it to move the window; minimise and close on the right. Closing hides
// the window to the tray.
Item {
    id: strip
    objectName: "titleStrip"
    implicitHeight: 40

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: AppWindow.startMove()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 0

        Label {
            text: AppWindow.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "#CBD5E1"
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        WindowButton {
            objectName: "minimizeButton"
            glyph: "\u2013"
            hoverColor: "#334155"
            onClicked: AppWindow.minimize()
            Accessible.name: "Minimise"
        }

        WindowButton {
            objectName: "closeButton"
            glyph: "\u2715"
            hoverColor: "#DC2626"
            onClicked: AppWindow.close()
            Accessible.name: "Close"
        }
    }
}
