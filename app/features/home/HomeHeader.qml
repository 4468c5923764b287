import QtQuick
import VeskVPN

// The connect page's header: the drawer's menu button, the brand, and the
// subscription button (manage for premium, upgrade otherwise).
Item {
    id: header
    property bool premium: false
    signal menuRequested
    signal crownTapped

    implicitHeight: Theme.controlHeight

    IconButton {
        objectName: "homeMenuButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: "menu"
        toolTip: qsTr("Menu")
        onClicked: header.menuRequested()
    }

    BrandMark {
        anchors.centerIn: parent
    }

    IconButton {
        objectName: "homeCrownButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        iconName: header.premium ? "crown_filled" : "crown"
        iconColor: header.premium ? Theme.premium : Theme.primary
        toolTip: header.premium ? qsTr("Manage subscription") : qsTr("Upgrade to Premium")
        onClicked: header.crownTapped()
    }
}
