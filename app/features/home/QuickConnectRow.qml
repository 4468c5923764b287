pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One least-loaded server per popular country; with none it takes no space.
ColumnLayout {
    id: section
    property var chips: []
    signal chipTapped(var serverId)
    signal seeAllRequested

    visible: chips.length > 0
    spacing: Theme.spacingS

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: qsTr("Quick Connect")
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        ToolButton {
            id: seeAll
            objectName: "quickConnectSeeAll"
            text: qsTr("See All")
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: section.seeAllRequested()
            contentItem: Label {
                text: seeAll.text
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
    }

    ListView {
        objectName: "quickConnectList"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.quickConnectRowHeight
        orientation: ListView.Horizontal
        spacing: Theme.spacingM
        clip: true
        model: section.chips
        delegate: QuickConnectChip {
            required property int index
            required property var modelData
            objectName: "quickConnectChip" + index
            height: ListView.view.height
            entry: modelData
            onTapped: section.chipTapped(modelData.id)
        }
    }
}
