import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// One onboarding slide; its sizes follow the window's width.
Item {
    id: slide
    property string icon
    property string title
    property string body

    ColumnLayout {
        anchors.centerIn: parent
        width: slide.width * (1 - 2 * 0.08)
        spacing: slide.width * 0.05

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: slide.width * 0.28
            implicitHeight: implicitWidth
            radius: implicitWidth * 0.25
            color: Material.dialogColor

            AppIcon {
                anchors.centerIn: parent
                name: slide.icon
                color: Material.primary
                size: slide.width * 0.12
            }
        }

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: slide.title
            font.pixelSize: slide.width * 0.072
            font.weight: Font.Bold
        }

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: slide.body
            font.pixelSize: slide.width * 0.04
            opacity: 0.8
        }
    }
}
