import QtQuick
import QtQuick.Layouts
import VeskVPN

// A section of the settings: its header in capitals above a bordered card
// that holds the rows.
ColumnLayout {
    id: section
    property string title
    default property alias rows: card.data

    Layout.fillWidth: true
    spacing: Theme.spacingS

    // A Text, not a Label: Quick Controls 6.4 read a Label as plain text
    // whatever Accessible.role says, and screen readers move from heading to
    // heading. (The window's font is the client's, as a Label's.)
    Text {
        textFormat: Text.PlainText
        Layout.topMargin: Theme.spacingS
        Layout.leftMargin: Theme.spacingXs
        text: section.title
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        font.letterSpacing: Theme.trackingWide
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 2 * Theme.spacingXs
        radius: Theme.cardRadius
        color: Theme.cardColor
        border.width: Theme.elevatedCardBorderWidth
        border.color: Theme.outline

        ColumnLayout {
            id: card
            x: 0
            y: Theme.spacingXs
            width: parent.width
            spacing: 0
        }
    }
}
