import QtQuick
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

    Text {
        objectName: "windowTitle"
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.right: buttons.left
        anchors.verticalCenter: parent.verticalCenter
        text: AppWindow.title
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        renderType: Text.NativeRendering
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter

        WindowButton {
            objectName: "minimizeButton"
            hoverColor: Theme.outline
            onClicked: AppWindow.minimize()
            Accessible.name: qsTr("Minimise")
        }

        WindowButton {
            objectName: "closeButton"
            cross: true
            hoverColor: Theme.error
            hoverGlyphColor: Theme.onError
            onClicked: AppWindow.close()
            Accessible.name: qsTr("Close")
        }
    }
}
