import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The root of the UI: the window's rounded frame, the app's own title strip
// (the system title bar is hidden) and the screen stack below it.
Item {
    id: root
    objectName: "appRoot"

    Material.theme: Material.Dark
    Material.accent: "#22C55E"

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 14
        color: "#0F172A"
        border.color: "#1E293B"
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TitleStrip {
                Layout.fillWidth: true
            }

            RouterView {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }

        SnackbarView {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: parent.width - 32
        }
    }
}
