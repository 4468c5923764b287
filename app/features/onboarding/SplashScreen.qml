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
    // The decision waits for the splash's first frame, so a start shows
    // something at once and builds the next screen behind it.
    property bool deciding: false
    Connections {
        target: screen.Window.window
        enabled: !screen.deciding
        function onFrameSwapped() {
            screen.deciding = true
            controller.checkAuth()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: Theme.spacingL

        Rectangle {
            objectName: "splashTile"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: Theme.brandTile
            implicitHeight: Theme.brandTile
            radius: Theme.radiusXl
            color: Theme.primary

            Label {
                anchors.centerIn: parent
                text: qsTr("V", "the brand's initial")
                font.pixelSize: Theme.fontBrand
                font.weight: Font.Bold
                color: Theme.onPrimary
            }
        }

        Label {
            objectName: "splashTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Vesk VPN")
            font.pixelSize: Theme.fontDisplay
            font.weight: Font.Bold
            color: Theme.onSurface
        }

        BusyIndicator {
            objectName: "splashProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingM
            // Item.visible stays true while the window is hidden or
            // minimised; an animation left running there costs CPU for as
            // long as the client sits in the tray.
            running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
            implicitWidth: Theme.progressIndicator
            implicitHeight: Theme.progressIndicator
        }
    }
}
