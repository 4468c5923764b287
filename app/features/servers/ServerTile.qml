import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One server of the list: city, "KE-7  ·  1.2.3.4", the load grade, the
// favourite star and the selected mark. Reads its model row's roles.
ItemDelegate {
    id: tile
    objectName: "serverTile_" + serverId

    required property int index
    required property var serverId
    required property string city
    required property string subtitle
    required property string qualityLabel
    required property color qualityColor
    required property bool favourite
    required property bool selected
    required property bool lastInSection

    signal activated()
    signal favouriteToggled()
    // The tile or its star took the keyboard focus.
    signal focusEntered()

    padding: 0
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: content.implicitHeight + 2 * Theme.spacingM + (divider.visible ? divider.height : 0)

    Accessible.role: Accessible.Button
    Accessible.name: city + ", " + subtitle + ", " + qualityLabel
    Accessible.onPressAction: tile.activated()
    onClicked: tile.activated()
    Keys.onReturnPressed: tile.activated()
    Keys.onEnterPressed: tile.activated()
    onActiveFocusChanged: if (activeFocus) tile.focusEntered()

    background: Rectangle {
        color: tile.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
             : tile.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08)
             : tile.hovered || tile.visualFocus ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.04) : "transparent"
        border.width: tile.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.textFieldFocusedBorder
    }

    contentItem: Item { }

    RowLayout {
        id: content
        x: Theme.spacingL
        y: Theme.spacingM
        width: tile.width - 2 * Theme.spacingL
        spacing: Theme.spacingM

        Rectangle {
            Layout.preferredWidth: Theme.iconM + Theme.spacingL
            Layout.preferredHeight: Theme.iconM + Theme.spacingL
            radius: Theme.radiusM
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            AppIcon {
                anchors.centerIn: parent
                name: "server"
                color: Theme.primary
                size: Theme.iconM
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.city
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                objectName: "serverSubtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.subtitle
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: "monospace"
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            Rectangle {
                objectName: "serverQualityBadge"
                implicitWidth: badgeText.implicitWidth + 2 * Theme.spacingS
                implicitHeight: badgeText.implicitHeight + Theme.spacingXs
                radius: Theme.radiusS
                color: Qt.rgba(tile.qualityColor.r, tile.qualityColor.g, tile.qualityColor.b, 0.15)
                Label {
                    id: badgeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: tile.qualityLabel
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    color: tile.qualityColor
                }
            }
        }

        IconButton {
            id: star
            objectName: "serverFavouriteButton_" + tile.serverId
            iconName: tile.favourite ? "star_filled" : "star"
            iconColor: tile.favourite ? Theme.favouriteStar : Theme.onSurfaceVariant
            toolTip: tile.favourite ? qsTr("Remove favourite") : qsTr("Add favourite")
            onClicked: tile.favouriteToggled()
            onActiveFocusChanged: if (activeFocus) tile.focusEntered()
        }

        AppIcon {
            objectName: tile.selected ? "serverSelectedMark" : "serverChevron"
            name: tile.selected ? "check_circle" : "chevron_right"
            color: tile.selected ? Theme.primary : Theme.onSurfaceVariant
            size: Theme.iconM
        }
    }

    Rectangle {
        id: divider
        visible: tile.lastInSection
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
