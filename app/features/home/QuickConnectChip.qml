import QtQuick
import QtQuick.Controls
import VeskVPN

// One representative server: flag, country, city and signal bars; the
// selected server's chip has a primary border.
Rectangle {
    id: chip
    // {id, flag, country, city, bars, gradeColor, selected}
    property var entry
    signal tapped

    implicitWidth: Theme.quickConnectChipWidth
    radius: Theme.radiusM
    color: Theme.elevatedCardColor
    border.width: entry.selected ? 1.5 : 1
    border.color: entry.selected ? Theme.primary : Theme.outline

    activeFocusOnTab: true

    // Focus from the keyboard: a ring inset from the edge, in the text
    // colour (as the theme segments do), apart from the primary border that
    // already says whether the item is on or chosen.
    Rectangle {
        anchors.fill: parent
        anchors.margins: Theme.textFieldFocusedBorderWidth * 2
        radius: Math.max(0, chip.radius - anchors.margins)
        color: "transparent"
        visible: chip.activeFocus
        border.width: Theme.textFieldFocusedBorderWidth
        border.color: Theme.onSurface
    }
    Accessible.role: Accessible.Button
    Accessible.name: entry.country + ", " + entry.city
    Accessible.onPressAction: tapped()
    Keys.onReturnPressed: tapped()
    Keys.onEnterPressed: tapped()
    Keys.onSpacePressed: tapped()

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }

    Column {
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingXs

        Label {
            textFormat: Text.PlainText
            text: chip.entry.flag
            // The chip is named by its country.
            Accessible.ignored: true
            font.pixelSize: Theme.fontDisplay
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            text: chip.entry.country
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            text: chip.entry.city
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCaption
            color: Theme.onSurfaceVariant
        }
        SignalBars {
            objectName: "chipSignalBars"
            lit: chip.entry.bars
            color: chip.entry.gradeColor
        }
    }
}
