import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A failure in words, in a tinted box with the error icon. Hidden while the
// text is empty; read out by screen readers when it appears or changes.
Rectangle {
    id: box
    property string text

    visible: text.length > 0
    implicitHeight: row.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
    border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.5)
    border.width: Theme.textFieldBorderWidth
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    // Screen readers speak a notification when it comes into view (an alert
    // alone is not spoken for Qt applications): it comes with the box, and
    // anew when the text changes while the box shows.
    Item {
        id: announcement
        objectName: box.objectName + "Announcement"
        anchors.fill: parent
        Accessible.role: Accessible.Notification
        Accessible.name: box.text
    }
    onTextChanged: {
        if (visible) {
            announcement.visible = false;
            announcement.visible = true;
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingS
        AppIcon {
            Layout.alignment: Qt.AlignTop
            name: "error"
            color: Theme.error
            size: Theme.iconM
        }
        Label {
            objectName: box.objectName + "Text"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: box.text
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: Theme.fontSmall
            // The box reads it.
            Accessible.ignored: true
        }
    }
}
