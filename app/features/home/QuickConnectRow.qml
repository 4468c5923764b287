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
        Button {
            objectName: "quickConnectSeeAll"
            flat: true
            text: qsTr("See All")
            Accessible.name: text
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: section.seeAllRequested()
        }
    }

    ListView {
        objectName: "quickConnectList"
        Layout.fillWidth: true
        Layout.preferredHeight: 130
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: section.chips
        delegate: QuickConnectChip {
            objectName: "quickConnectChip" + index
            height: ListView.view.height
            entry: modelData
            onTapped: section.chipTapped(modelData.id)
        }
    }
}
