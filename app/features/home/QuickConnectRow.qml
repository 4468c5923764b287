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
            textFormat: Text.PlainText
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
                textFormat: Text.PlainText
                text: seeAll.text
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
    }

    // A handful of chips, all made at once (a list view would make the ones
    // past the edge only when scrolled to, out of Tab's reach); the strip
    // follows the keyboard focus along them.
    Flickable {
        id: strip
        objectName: "quickConnectList"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.quickConnectRowHeight
        contentWidth: chipRow.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        function reveal(chip) {
            if (chip.x < contentX)
                contentX = chip.x
            else if (chip.x + chip.width > contentX + width)
                contentX = chip.x + chip.width - width
        }

        Row {
            id: chipRow
            height: strip.height
            spacing: Theme.spacingM

            Repeater {
                model: section.chips
                delegate: QuickConnectChip {
                    id: chip
                    required property int index
                    required property var modelData
                    objectName: "quickConnectChip" + index
                    height: chipRow.height
                    entry: modelData
                    onTapped: section.chipTapped(modelData.id)
                    onActiveFocusChanged: if (activeFocus)
                        strip.reveal(chip)
                }
            }
        }
    }
}
