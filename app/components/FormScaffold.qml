import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The frame of a form screen: a back button on the left or a close button
// on the right, a title and a subtitle, and the form below them, scrolling
// when the window is too short. Escape does what the back or close button
// does when there is no screen to pop back to (the router pops otherwise).
Item {
    id: scaffold
    default property alias content: column.data
    property string title
    property string subtitle
    property bool showBack: false
    property bool showClose: false
    property string closeToolTip: qsTr("Close")
    // Title and subtitle are named <objectName>Title and Subtitle.
    property string backName: objectName + "Back"
    property string closeName: objectName + "Close"
    signal back()
    signal close()

    Shortcut {
        sequences: ["Esc"]
        enabled: scaffold.visible && !Router.canPop && (scaffold.showBack || scaffold.showClose)
        onActivated: scaffold.showBack ? scaffold.back() : scaffold.close()
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: Theme.controlHeight + Theme.spacingS

        IconButton {
            objectName: scaffold.backName
            visible: scaffold.showBack
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingXs
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            iconColor: Theme.onSurface
            toolTip: qsTr("Back")
            onClicked: scaffold.back()
        }
        IconButton {
            objectName: scaffold.closeName
            visible: scaffold.showClose
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingXs
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            iconColor: Theme.onSurface
            toolTip: scaffold.closeToolTip
            onClicked: scaffold.close()
        }
    }

    FocusFlickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + Theme.spacingXl
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Theme.spacingXl
            width: flick.width - 2 * Theme.spacingXl
            spacing: Theme.spacingM

            Label {
                objectName: scaffold.objectName + "Title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text.length > 0
                text: scaffold.title
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            Label {
                objectName: scaffold.objectName + "Subtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.spacingS
                visible: text.length > 0
                text: scaffold.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBody
                color: Theme.onSurfaceVariant
            }
        }
    }
}
