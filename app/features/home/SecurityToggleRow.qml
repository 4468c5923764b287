import QtQuick
import QtQuick.Controls
import VeskVPN

// The security switches: kill switch and auto connect change the same
// settings as the settings screen; the ad blocker is a premium feature.
Column {
    id: section
    property bool killSwitch: false
    property bool autoConnect: false
    signal killSwitchRequested(bool value)
    signal autoConnectRequested(bool value)
    signal upgradeRequested

    spacing: Theme.securityRowGap

    Label {
        textFormat: Text.PlainText
        text: qsTr("Security")
        font.pixelSize: Theme.fontBodyLarge
        font.weight: Font.Bold
        color: Theme.onSurface
    }
    SecurityToggle {
        objectName: "killSwitchToggle"
        width: section.width
        iconName: "shield"
        title: qsTr("Kill Switch")
        subtitle: qsTr("Blocks all internet if the VPN tunnel drops.")
        value: section.killSwitch
        onChangeRequested: value => section.killSwitchRequested(value)
    }
    SecurityToggle {
        objectName: "autoConnectToggle"
        width: section.width
        iconName: "bolt"
        title: qsTr("Auto Connect")
        subtitle: qsTr("Reconnects the VPN automatically when you open the app.")
        value: section.autoConnect
        onChangeRequested: value => section.autoConnectRequested(value)
    }
    SecurityToggle {
        objectName: "adBlockerToggle"
        width: section.width
        iconName: "shield_check"
        title: qsTr("Ad Blocker")
        subtitle: qsTr("Block ads and trackers across the tunnel.")
        value: false
        premiumLock: true
        onLockedTapped: section.upgradeRequested()
    }
}
