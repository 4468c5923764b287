import QtQuick
import QtQuick.Controls
import VeskVPN

// The time connected and, for a capped free session, the time left. The
// page shows it only while connected; hidden, it takes no space.
Column {
    id: timer
    property string elapsed
    property string remaining

    spacing: Theme.spacingS

    Label {
        objectName: "connectionElapsedText"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: timer.elapsed
        font.family: "monospace"
        font.pixelSize: Theme.fontHeadline
        font.weight: Font.Bold
        font.letterSpacing: Theme.trackingWide
        color: Theme.onSurface
    }

    Rectangle {
        objectName: "sessionRemainingPill"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: timer.remaining.length > 0
        implicitWidth: pill.implicitWidth + 2 * Theme.spacingM
        implicitHeight: pill.implicitHeight + Theme.spacingS
        radius: height / 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)

        Row {
            id: pill
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "timer"
                color: Theme.primary
                size: Theme.iconS
            }
            Label {
                objectName: "sessionRemainingText"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: timer.remaining
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
    }
}
