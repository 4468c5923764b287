import QtQuick
import QtQuick.Controls
import VeskVPN

// Shows each transient message for a few seconds.
Rectangle {
    id: bar
    objectName: "snackbar"
    visible: opacity > 0
    opacity: 0
    height: message.implicitHeight + 24
    radius: 10
    color: Snackbar.isError ? "#7F1D1D" : "#1E293B"
    border.color: "#334155"

    Label {
        id: message
        objectName: "snackbarText"
        anchors.fill: parent
        anchors.margins: 12
        text: Snackbar.text
        wrapMode: Text.Wrap
        color: "#F1F5F9"
        font.pixelSize: 13
    }

    Connections {
        target: Snackbar
        function onMessageChanged() {
            if (Snackbar.text.length > 0) {
                bar.opacity = 1
                hideTimer.restart()
            }
        }
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.opacity = 0
    }

    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }
}
