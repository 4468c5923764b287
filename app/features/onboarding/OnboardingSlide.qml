import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One onboarding slide; its sizes follow the window's width.
Item {
    id: slide
    property string icon
    property string title
    property string body

    // Shares of the slide's width.
    readonly property real margin: 0.08
    readonly property real tileShare: 0.28
    readonly property real iconShare: 0.12
    readonly property real titleShare: 0.072
    readonly property real bodyShare: 0.04

    ColumnLayout {
        anchors.centerIn: parent
        width: slide.width * (1 - 2 * slide.margin)
        spacing: Theme.spacingXl

        ElevatedCard {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: slide.width * slide.tileShare
            implicitHeight: implicitWidth
            radius: Theme.radiusXl
            padding: 0

            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    name: slide.icon
                    color: Theme.primary
                    size: slide.width * slide.iconShare
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: slide.title
            color: Theme.onSurface
            font.pixelSize: slide.width * slide.titleShare
            font.weight: Font.Bold
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: slide.body
            color: Theme.onSurfaceVariant
            font.pixelSize: slide.width * slide.bodyShare
        }
    }
}
