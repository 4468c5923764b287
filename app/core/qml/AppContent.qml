import QtQuick
import QtQuick.Controls.Material
import VeskVPN

// The part of the root that needs Quick Controls: the screen stack, the
// transient messages and the token switch dialog. The root loads it once its
// first frame is out.
Item {
    id: content

    // Quick Controls draw with the theme's roles; the colours themselves
    // blend in C++ on a theme switch, so every binding follows the blend.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.screenBackground
    Material.foreground: Theme.onSurface

    RouterView {
        anchors.fill: parent
    }

    SnackbarView {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
    }

    // Built the first time a token asks for a decision.
    Loader {
        id: tokenDialog
        active: false
        sourceComponent: TokenSwitchDialog {}
    }
    function askAbout(token) {
        tokenDialog.active = true
        tokenDialog.item.token = token
        tokenDialog.item.open()
    }
    Connections {
        target: AppRoot
        function onDialogRequested(token) {
            content.askAbout(token)
        }
    }
    // A token may have come to wait before this part was loaded.
    Component.onCompleted: {
        if (AppRoot.pendingToken !== "")
            content.askAbout(AppRoot.pendingToken)
    }
}
