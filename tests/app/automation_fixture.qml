import QtQuick
import QtQuick.Controls

// Items in every place the automation driver must reach: a StackView's
// pages, a Loader's item, popups open and closed, a disabled button.
Item {
    id: root
    width: 400
    height: 500

    property int clicks: 0
    property int accepted: 0

    Column {
        spacing: 4

        Button {
            objectName: "countButton"
            text: "Count"
            onClicked: root.clicks++
        }

        Button {
            objectName: "disabledButton"
            text: "Off"
            enabled: false
            onClicked: root.clicks += 100
        }

        TextField {
            objectName: "nameField"
            width: 200
            onAccepted: root.accepted++
        }

        Rectangle {
            objectName: "swatch"
            width: 20
            height: 20
            // Half-transparent, to read back as #aarrggbb.
            color: Qt.rgba(0x22 / 255, 0xc5 / 255, 0x5e / 255, 0x80 / 255)
        }

        Loader {
            sourceComponent: Label {
                objectName: "loadedLabel"
                text: "from a loader"
            }
        }

        StackView {
            objectName: "stack"
            width: 200
            height: 60
            initialItem: Label {
                objectName: "firstPage"
                text: "first"
            }
            Component.onCompleted: push(secondPage, {}, StackView.Immediate)
        }
    }

    // A button below the fold of a scrolling view, and one outside the
    // window with nothing to scroll it in.
    Flickable {
        objectName: "scroller"
        x: 280
        y: 300
        width: 110
        height: 100
        clip: true
        contentHeight: 700
        Button {
            objectName: "scrolledButton"
            y: 600
            text: "Far down"
            onClicked: root.clicks += 1000
        }
    }

    Button {
        objectName: "offWindowButton"
        y: 520
        text: "Off the window"
        onClicked: root.clicks += 100
    }

    Component {
        id: secondPage
        Label {
            objectName: "secondPage"
            text: "second"
        }
    }

    Popup {
        objectName: "closedPopup"
        TextField {
            objectName: "popupField"
        }
    }

    Dialog {
        id: dialog
        objectName: "dialog"
        x: 50
        y: 300
        width: 200
        height: 150
        visible: true
        closePolicy: Popup.CloseOnEscape
        Button {
            objectName: "dialogButton"
            text: "In the dialog"
            onClicked: root.clicks += 10
        }
    }
}
