import QtQuick
import VeskVPN

// Says once that the window's first frame since this was made is out, or
// that none came in time: a window started hidden in the tray draws nothing,
// and what waits for the frame must happen all the same.
Item {
    id: watch
    visible: false

    signal passed
    property bool done: false

    function pass() {
        if (watch.done)
            return
        watch.done = true
        watch.passed()
    }

    // The software renderer reports the frame from inside its own drawing,
    // where a handler may run before the frame's other listeners: the news
    // waits for the next turn of the event loop.
    Connections {
        target: watch.Window.window
        enabled: !watch.done
        function onFrameSwapped() {
            // Qt 6.4's linter types Qt.callLater as a plain property, not a method.
            Qt.callLater(watch.pass) // qmllint disable type
        }
    }

    Timer {
        interval: Theme.firstFrameBound
        running: !watch.done
        onTriggered: watch.pass()
    }
}
