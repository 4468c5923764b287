import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Shown while the client starts: the brand and a quiet progress indicator.
Item {
    objectName: "startScreen"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: Theme.spacingL

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: Theme.iconL + 2 * Theme.spacingXl
            height: width
            radius: Theme.radiusXl
            gradient: Gradient {
                GradientStop { position: 0.0; color: Theme.seed }
                GradientStop { position: 1.0; color: Theme.secondary }
            }
            Image {
                anchors.centerIn: parent
                source: "qrc:/assets/icons/shield.svg"
                sourceSize.width: Theme.iconL
                sourceSize.height: Theme.iconL
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Vesk VPN")
            font.pixelSize: Theme.fontDisplay
            font.weight: Font.Bold
            color: Theme.onSurface
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Private by default")
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }

        BusyIndicator {
            objectName: "startProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingM
            // Item.visible stays true while the window is hidden or
            // minimised; an animation left running there costs CPU for as
            // long as the client sits in the tray.
            running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
            implicitWidth: Theme.controlHeight - Theme.spacingM
            implicitHeight: Theme.controlHeight - Theme.spacingM
        }
    }
}
