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
    implicitHeight: Theme.titleStripHeight

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: AppWindow.startMove()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingXs
        spacing: 0

        Label {
            text: AppWindow.title
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        WindowButton {
            objectName: "minimizeButton"
            glyph: "\u2013"
            hoverColor: Theme.outline
            onClicked: AppWindow.minimize()
            Accessible.name: qsTr("Minimise")
        }

        WindowButton {
            objectName: "closeButton"
            glyph: "\u2715"
            hoverColor: Theme.error
            hoverGlyphColor: Theme.onError
            onClicked: AppWindow.close()
            Accessible.name: qsTr("Close")
        }
    }
}
