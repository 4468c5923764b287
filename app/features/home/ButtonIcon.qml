import QtQuick
import VeskVPN

// The icon in the connect button's centre. A new icon grows in with an
// overshoot while the old one shrinks away, both over 250 ms.
Item {
    id: slot
    property string name
    property color color
    property int size

    implicitWidth: size
    implicitHeight: size

    property string shownName: name
    property string leavingName

    onNameChanged: {
        if (name === shownName)
            return
        leavingName = shownName
        shownName = name
        swap.restart()
    }

    AppIcon {
        id: leaving
        anchors.centerIn: parent
        name: slot.leavingName
        color: slot.color
        size: slot.size
        scale: 0
    }
    AppIcon {
        id: current
        objectName: "connectButtonIcon"
        anchors.centerIn: parent
        name: slot.shownName
        color: slot.color
        size: slot.size
    }

    ParallelAnimation {
        id: swap
        ScaleAnimator {
            target: current
            from: 0
            to: 1
            duration: 250
            easing.type: Easing.OutBack
        }
        ScaleAnimator {
            target: leaving
            from: 1
            to: 0
            duration: 250
            easing.type: Easing.InQuad
        }
    }
}
