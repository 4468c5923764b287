pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The home shell's four tabs: the selected one shows its filled icon and its
// label in the primary colour.
Rectangle {
    id: bar
    objectName: "homeNavigationBar"
    property int currentIndex: 0
    signal selected(int index)

    readonly property var tabs: [
        { name: "homeTab", label: qsTr("Home"), icon: "shield" },
        { name: "serversTab", label: qsTr("Servers"), icon: "globe" },
        { name: "statsTab", label: qsTr("Stats"), icon: "bar_chart" },
        { name: "profileTab", label: qsTr("Profile"), icon: "person" }
    ]

    implicitHeight: Theme.controlHeight + Theme.spacingL
    color: Theme.navigationBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.divider
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: bar.tabs
            // A TabButton, as Quick Controls 6.4 read a control by its own
            // type's role whatever Accessible.role says: screen readers
            // hear page tabs and which one is selected. Not checkable: the
            // current tab is the shell's to say.
            delegate: TabButton {
                id: tab
                required property int index
                required property var modelData
                readonly property bool current: index === bar.currentIndex
                objectName: modelData.name
                Layout.fillWidth: true
                Layout.fillHeight: true
                checkable: false
                padding: 0
                focusPolicy: Qt.StrongFocus
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: current
                Accessible.onPressAction: bar.selected(index)
                onClicked: bar.selected(index)
                Keys.onReturnPressed: bar.selected(index)

                contentItem: Column {
                    spacing: Theme.spacingXs
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: tab.modelData.icon + (tab.current ? "_filled" : "")
                        color: tab.current ? Theme.navigationSelected : Theme.navigationUnselected
                        size: Theme.iconM
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.label
                        color: tab.current ? Theme.navigationSelected : Theme.navigationUnselected
                        font.pixelSize: Theme.fontCaption
                        font.weight: tab.current ? Font.DemiBold : Font.Normal
                    }
                }
                background: Rectangle {
                    color: tab.visualFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12) : Theme.navigationBackground
                }
            }
        }
    }
}
