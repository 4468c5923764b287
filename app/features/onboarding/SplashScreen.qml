import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Every start begins here: the brand while the client decides where to go.
Item {
    id: screen
    objectName: "splashScreen"
    property var params: ({})

    SplashController {
        id: controller
    }
    Component.onCompleted: controller.checkAuth()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 18

        Rectangle {
            objectName: "splashTile"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: 96
            radius: Theme.radiusXl
            color: Material.primary

            Label {
                anchors.centerIn: parent
                text: qsTr("V", "the brand's initial")
                font.pixelSize: 48
                font.weight: Font.Bold
                color: Material.background
            }
        }

        Label {
            objectName: "splashTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Vesk VPN")
            font.pixelSize: Theme.fontDisplay
            font.weight: Font.Bold
        }

        BusyIndicator {
            objectName: "splashProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            // Item.visible stays true while the window is hidden or
            // minimised; an animation left running there costs CPU for as
            // long as the client sits in the tray.
            running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
            implicitWidth: 32
            implicitHeight: 32
        }
    }
}
