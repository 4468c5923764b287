import QtQuick
import QtQuick.Controls
import VeskVPN

// The connection state as a tinted pill: a dot and the state's text.
Rectangle {
    id: badge
    property alias text: label.text
    property color tint

    implicitWidth: row.implicitWidth + 2 * Theme.spacingL
    implicitHeight: row.implicitHeight + Theme.spacingS + Theme.spacingXs
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    // Screen readers speak a notification when it comes into view: each new
    // state comes into view for a moment, so that it is heard as it comes,
    // not only when the reader finds the badge. Not the state the badge is
    // made with, and hidden again soon, so that showing the page later
    // (another tab, say) does not repeat it.
    Item {
        id: announcement
        objectName: badge.objectName + "Announcement"
        visible: false
        Accessible.role: Accessible.Notification

        Timer {
            id: quiet
            interval: 2000
            onTriggered: announcement.visible = false
        }
    }
    // The first state the badge shows, once known, is not news.
    property string shownBefore
    onTextChanged: {
        const before = shownBefore;
        shownBefore = text;
        if (before.length === 0 || text.length === 0)
            return;
        // Named here, not by a binding, which might follow only after it
        // came into view.
        announcement.Accessible.name = text;
        announcement.visible = false;
        announcement.visible = true;
        quiet.restart();
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingS

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.spacingS
            height: width
            radius: width / 2
            color: badge.tint
        }
        Label {
            id: label
            objectName: "connectionStatusText"
            textFormat: Text.PlainText
            // The badge reads it.
            Accessible.ignored: true
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: Theme.trackingLabel
            color: badge.tint
        }
    }
}
