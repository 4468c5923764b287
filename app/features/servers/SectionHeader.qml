import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A section's header row: the amber star and "Favourites", or a country's
// flag and name.
Item {
    id: header
    property var info: ({})

    implicitHeight: Theme.controlHeight

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        spacing: Theme.spacingS

        AppIcon {
            visible: header.info.favourites === true
            name: "star_filled"
            color: Theme.favouriteStar
            size: Theme.iconS
        }
        Label {
            textFormat: Text.PlainText
            visible: header.info.favourites !== true
            text: header.info.flag || ""
            // The country is named beside it.
            Accessible.ignored: true
            font.pixelSize: Theme.fontBodyLarge
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.info.title || ""
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            color: Theme.onSurfaceVariant
        }
    }
}
