import QtQuick
import VeskVPN

// The big connect button. Its faces are images drawn once in C++ and only
// turned by animators on the render thread, and every animation runs only
// while its state lasts and the window is shown: an idle page draws nothing.
Item {
    id: button
    // "disconnected", "connecting", "connected" or "disconnecting".
    property string connectionState: "disconnected"
    property color stateColor
    // While the window is hidden or minimised nothing moves.
    property bool shown: true
    signal activated

    readonly property int diameter: Theme.connectButton
    readonly property bool busy: connectionState === "connecting" || connectionState === "disconnecting"
    readonly property bool radarOn: connectionState !== "disconnected"
    readonly property color faceColor: connectionState === "disconnected" ? Theme.primary : stateColor
    readonly property string faceHex: String(faceColor).substring(1, 7)
    // For tests: what runs now.
    readonly property bool pulseRunning: pulse.running
    readonly property bool arcsRunning: arcsTurn.running
    readonly property bool radarRunning: radarTurn.running

    implicitWidth: diameter * 1.55
    implicitHeight: implicitWidth

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: connectionState === "connected" ? qsTr("Disconnect") : qsTr("Connect")
    Accessible.onPressAction: tap()
    Keys.onReturnPressed: tap()
    Keys.onEnterPressed: tap()
    Keys.onSpacePressed: tap()

    function tap() {
        if (!busy)
            activated()
    }

    Image {
        id: radar
        objectName: "connectButtonRadar"
        anchors.fill: parent
        visible: button.radarOn
        source: visible ? "image://dial/radar/" + String(button.stateColor).substring(1, 7) : ""
        sourceSize.width: Math.round(width)
        sourceSize.height: Math.round(height)
        smooth: true

        RotationAnimator on rotation {
            id: radarTurn
            from: 0
            to: 360
            duration: 4000
            loops: Animation.Infinite
            // Passing between the three animated states keeps it turning.
            running: button.radarOn && button.shown
            onRunningChanged: if (!running && !button.radarOn) radar.rotation = 0
        }
    }

    Image {
        id: glow
        anchors.centerIn: parent
        width: button.diameter * 1.45
        height: width
        source: "image://dial/glow/" + button.faceHex
        sourceSize.width: Math.round(width)
        sourceSize.height: Math.round(height)
        opacity: button.connectionState === "connected" ? 0.4 : 0.25
    }

    Image {
        id: arcs
        objectName: "connectButtonArcs"
        anchors.centerIn: parent
        width: button.diameter * 1.18
        height: width
        visible: button.busy
        source: visible ? "image://dial/arcs/" + button.faceHex : ""
        sourceSize.width: Math.round(width)
        sourceSize.height: Math.round(height)

        RotationAnimator on rotation {
            id: arcsTurn
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
            running: button.busy && button.shown
            onRunningChanged: if (!running) arcs.rotation = 0
        }
    }

    // The press feedback; the pulse below takes over while busy.
    Item {
        id: pressed
        anchors.centerIn: parent
        width: button.diameter
        height: width
        scale: tapArea.pressed && !button.busy ? 0.96 : 1
        Behavior on scale {
            NumberAnimation {
                duration: 100
                easing.type: Easing.InOutQuad
            }
        }

        // An image rather than a round Rectangle: the page scales the button
        // down in a short window, and the software renderer would
        // pixel-double a scaled rounded rectangle into a ragged edge.
        Image {
            id: face
            objectName: "connectButtonFace"
            anchors.fill: parent
            source: "image://dial/face/" + button.faceHex
            sourceSize.width: Math.round(width)
            sourceSize.height: Math.round(height)
            smooth: true

            Rectangle {
                anchors.fill: parent
                visible: button.activeFocus
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.onSurface
            }

            SequentialAnimation {
                id: pulse
                loops: Animation.Infinite
                running: button.busy && button.shown
                onRunningChanged: if (!running) face.scale = 1
                ScaleAnimator {
                    target: face
                    from: 1
                    to: 1.06
                    duration: 1500
                    easing.type: Easing.InOutQuad
                }
                ScaleAnimator {
                    target: face
                    from: 1.06
                    to: 1
                    duration: 1500
                    easing.type: Easing.InOutQuad
                }
            }

            ButtonIcon {
                anchors.centerIn: parent
                size: button.diameter * 0.36
                color: Theme.onPrimary
                name: button.busy ? "sync" : (button.connectionState === "connected" ? "shield_check" : "power")
            }
        }
    }

    MouseArea {
        id: tapArea
        anchors.centerIn: parent
        width: button.diameter
        height: width
        enabled: !button.busy
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.tap()
    }
}
