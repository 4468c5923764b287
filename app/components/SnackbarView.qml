import QtQuick
import QtQuick.Controls
import VeskVPN

// Shows each transient message for a few seconds.
Rectangle {
    id: bar
    objectName: "snackbar"
    visible: opacity > 0
    opacity: 0
    height: message.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Snackbar.isError ? Theme.error : Theme.surfaceContainerHighest
    border.color: Snackbar.isError ? Theme.error : Theme.outline

    Label {
        id: message
        objectName: "snackbarText"
        textFormat: Text.PlainText
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        text: Snackbar.text
        wrapMode: Text.Wrap
        color: Snackbar.isError ? Theme.onError : Theme.onSurface
        font.pixelSize: Theme.fontSmall
        // The announcement below reads it.
        Accessible.ignored: true
    }

    // What screen readers hear: they speak a notification when it comes
    // into view, so every message brings it into view anew, also one that
    // replaces a message still on show.
    Item {
        id: announcement
        objectName: "snackbarAnnouncement"
        anchors.fill: parent
        Accessible.role: Accessible.Notification
    }

    function show() {
        if (Snackbar.text.length > 0) {
            // Named here, not by a binding, which might follow only after
            // it came into view.
            announcement.Accessible.name = Snackbar.text
            announcement.visible = false
            announcement.visible = true
            bar.opacity = 1
            hideTimer.interval = Snackbar.duration
            hideTimer.restart()
        }
    }
    Connections {
        target: Snackbar
        function onMessageChanged() {
            bar.show()
        }
    }
    // The view comes with the screens, a moment after start: a message told
    // before then (no keyring, say) is shown now.
    Component.onCompleted: bar.show()

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.opacity = 0
    }

    Behavior on opacity {
        NumberAnimation { duration: Theme.fadeDuration }
    }
}
