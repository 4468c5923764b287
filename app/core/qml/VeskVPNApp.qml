import QtQuick
import VeskVPN

// The root of the UI: the window's rounded frame, the app's own title strip
// (the system title bar is hidden) and the stage below it. The first frame
// shows the brand, drawn with plain Qt Quick; the screens, which need Quick
// Controls, load right after it and open on the splash screen, which shows
// the same brand in the same place.
Item {
    id: root
    objectName: "appRoot"

    // Made here, with the root, so that it hears every link from the start;
    // its dialog belongs to the screens' part, which asks on loading.
    readonly property bool tokenWaiting: AppRoot.pendingToken !== ""

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: Theme.windowRadius
        color: Theme.screenBackground
        border.color: Theme.outline
        clip: true

        TitleStrip {
            id: titleStrip
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
        }

        Item {
            anchors.top: titleStrip.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            SplashBrand {
                anchors.centerIn: parent
                visible: content.status !== Loader.Ready
            }

            Loader {
                id: content
                objectName: "appContent"
                anchors.fill: parent
                active: false
                // By address, so that loading the root does not load it.
                source: Qt.resolvedUrl("AppContent.qml")
            }
        }
    }

    FirstFrameWatch {
        onPassed: content.active = true
    }
}
