import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown while the client starts: the brand and a quiet progress indicator.
Item {
    objectName: "startScreen"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 18

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 96
            height: 96
            radius: 28
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#22C55E" }
                GradientStop { position: 1.0; color: "#0EA5E9" }
            }
            Image {
                anchors.centerIn: parent
                source: "qrc:/assets/icons/shield.svg"
                sourceSize: Qt.size(52, 52)
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Vesk VPN"
            font.pixelSize: 28
            font.weight: Font.Bold
            color: "#F8FAFC"
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Private by default"
            font.pixelSize: 14
            color: "#94A3B8"
        }

        BusyIndicator {
            objectName: "startProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            // Item.visible stays true while the window is hidden or
            // minimised; an animation left running there costs CPU for as
            // long as the client sits in the tray.
            running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
            implicitWidth: 36
            implicitHeight: 36
        }
    }
}
