import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The shared components in one window, for screenshots and for timing the
// card shadow. `cardSource` picks the card: the client's ElevatedCard or a
// blurred-shadow variant.
Rectangle {
    id: gallery
    property url cardSource
    property int cardCount: 4
    color: Theme.screenBackground
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.screenBackground
    Material.foreground: Theme.onSurface

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        spacing: Theme.spacingL

        Label {
            text: "Theme gallery"
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Label {
            objectName: "flags"
            text: "\u{1F1E9}\u{1F1EA} Germany  \u{1F1EF}\u{1F1F5} Japan  \u{1F1FA}\u{1F1F8} United States"
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.onSurface
        }
        AppTextField {
            Layout.fillWidth: true
            label: "E-mail"
        }
        AppTextField {
            Layout.fillWidth: true
            label: "Access token"
            text: "VESK-1234"
        }
        PrimaryButton {
            Layout.fillWidth: true
            text: "Connect"
        }
        Flow {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacingL
            Repeater {
                model: gallery.cardCount
                Loader {
                    width: (gallery.width - 2 * Theme.spacingXl - Theme.spacingL) / 2
                    height: 96
                    source: gallery.cardSource
                    onLoaded: item.index = index
                }
            }
        }
    }
}
