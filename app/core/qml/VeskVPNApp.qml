import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The root of the UI: the window's rounded frame, the app's own title strip
// (the system title bar is hidden) and the screen stack below it.
Item {
    id: root
    objectName: "appRoot"

    // Quick Controls draw with the theme's roles; the colours themselves
    // blend in C++ on a theme switch, so every binding follows the blend.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.screenBackground
    Material.foreground: Theme.onSurface

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: Theme.windowRadius
        color: Theme.screenBackground
        border.color: Theme.outline
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TitleStrip {
                Layout.fillWidth: true
            }

            RouterView {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }

        SnackbarView {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
        }
    }

    // Built the first time a token asks for a decision.
    Loader {
        id: tokenDialog
        active: false
        sourceComponent: TokenSwitchDialog {}
    }
    Connections {
        target: AppRoot
        function onDialogRequested(token) {
            tokenDialog.active = true
            tokenDialog.item.token = token
            tokenDialog.item.open()
        }
    }
}
