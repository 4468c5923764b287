import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The side drawer of the home shell: the brand with the plan, the secondary
// screens, and the way to sign in for those who are not. Every item closes
// the drawer first and then navigates.
Drawer {
    id: drawer
    objectName: "appDrawer"
    readonly property bool premium: account.premium
    readonly property bool signedIn: account.signedIn

    DrawerController {
        id: account
    }

    edge: Qt.LeftEdge
    // Opened, it holds the keyboard: Tab walks its items, not the page under it.
    focus: true
    width: Math.min(parent ? parent.width * 0.8 : Theme.drawerWidth, Theme.drawerWidth)
    height: parent ? parent.height : 0
    Overlay.modal: ModalScrim {}

    function go(path) {
        close()
        account.open(path)
    }

    background: Rectangle {
        color: Theme.surface
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingL
            spacing: Theme.spacingM
            BrandMark {}
            Item {
                Layout.fillWidth: true
            }
            Badge {
                objectName: "drawerPlanBadge"
                textObjectName: "drawerPlanText"
                readonly property color tint: drawer.premium ? Theme.premium : Theme.primary
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
                text: drawer.premium ? qsTr("PREMIUM") : qsTr("FREE")
                textColor: tint
                fontWeight: Font.Bold
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        DrawerItem {
            objectName: "drawerSettings"
            iconName: "settings"
            text: qsTr("Settings")
            onClicked: drawer.go("/settings")
        }
        DrawerItem {
            objectName: "drawerChat"
            iconName: "chat"
            text: qsTr("AI Chat")
            onClicked: drawer.go("/chat")
        }
        DrawerItem {
            objectName: "drawerDevices"
            iconName: "devices"
            text: qsTr("Devices")
            onClicked: drawer.go("/devices")
        }
        DrawerItem {
            objectName: "drawerAbout"
            iconName: "info"
            text: qsTr("About")
            onClicked: drawer.go("/about")
        }

        Item {
            Layout.fillHeight: true
        }

        DrawerItem {
            objectName: "drawerLogin"
            visible: !drawer.signedIn
            iconName: "login"
            text: qsTr("Log in to your account")
            hint: qsTr("Have a paid plan? Log in")
            onClicked: drawer.go("/login")
        }
    }

    PopupTitle {
        popup: drawer
        value: qsTr("Menu")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: drawer
    }
}
