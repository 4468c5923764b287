pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The account summary, the theme, the VPN settings, support and legal links
// and the sign-out. Every switch and choice goes straight to the settings
// cell through the view; the screen keeps nothing of its own.
Item {
    id: screen
    objectName: "settingsScreen"
    property var params: ({})

    SettingsView {
        id: view
        onConfigExported: function (path) {
            exportDialog.path = path;
            exportDialog.open();
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacingL
        Layout.rightMargin: Theme.spacingL
        implicitHeight: 1
        color: Theme.divider
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar: back and the centred title.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingS
            IconButton {
                objectName: "settingsBackButton"
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }
            Label {
                objectName: "settingsTitle"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("Settings")
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }

        FocusFlickable {
            id: flick
            objectName: "settingsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 2 * Theme.spacingL
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: Theme.spacingL
                y: Theme.spacingS
                width: flick.width - 2 * Theme.spacingL
                spacing: Theme.spacingS

                SettingsSection {
                    title: qsTr("ACCOUNT")
                    Label {
                        objectName: "accountLoading"
                        textFormat: Text.PlainText
                        Layout.margins: Theme.spacingL
                        visible: view.authPhase === "loading"
                        text: qsTr("Loading...")
                        color: Theme.onSurfaceVariant
                        font.pixelSize: Theme.fontBody
                    }
                    ColumnLayout {
                        objectName: "accountError"
                        Layout.margins: Theme.spacingL
                        visible: view.authPhase === "error"
                        Label {
                            textFormat: Text.PlainText
                            text: qsTr("Error loading account")
                            color: Theme.onSurface
                            font.pixelSize: Theme.fontBody
                        }
                        Label {
                            objectName: "accountErrorText"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: view.authError
                            wrapMode: Text.Wrap
                            color: Theme.error
                            font.pixelSize: Theme.fontSmall
                        }
                    }
                    AccountCard {
                        objectName: "accountCard"
                        Layout.fillWidth: true
                        Layout.margins: Theme.spacingL
                        visible: view.authPhase === "value"
                        planLabel: view.planLabel
                        premium: view.premium
                        devicesAllowed: view.devicesAllowed
                        onUpgrade: view.openUpgrade()
                    }
                }

                SettingsSection {
                    title: qsTr("APPEARANCE")
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: Theme.spacingL
                        spacing: Theme.spacingXs
                        Label {
                            textFormat: Text.PlainText
                            text: qsTr("Theme")
                            font.pixelSize: Theme.fontBody
                            color: Theme.onSurface
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: qsTr("Choose how Vesk VPN looks")
                            font.pixelSize: Theme.fontSmall
                            color: Theme.onSurfaceVariant
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: Theme.spacingS
                            spacing: Theme.spacingS
                            Repeater {
                                model: [
                                    { mode: "light", label: qsTr("Light"), icon: "light_mode" },
                                    { mode: "dark", label: qsTr("Dark"), icon: "dark_mode" },
                                    { mode: "system", label: qsTr("System"), icon: "brightness_auto" }
                                ]
                                delegate: ThemeSegment {
                                    required property var modelData
                                    objectName: "themeSegment_" + modelData.mode
                                    text: modelData.label
                                    iconName: modelData.icon
                                    selected: view.themeMode === modelData.mode
                                    onClicked: view.setThemeMode(modelData.mode)
                                }
                            }
                        }
                    }
                }

                SettingsSection {
                    title: qsTr("VPN SETTINGS")
                    SettingsSwitchRow {
                        objectName: "autoConnectRow"
                        iconName: "bolt"
                        title: qsTr("Auto-connect")
                        subtitle: qsTr("Connect automatically on app start")
                        switchedOn: view.autoConnect
                        onChangeRequested: function (value) { view.setAutoConnect(value); }
                    }
                    Divider {}
                    SettingsSwitchRow {
                        objectName: "killSwitchRow"
                        iconName: "shield"
                        title: qsTr("Kill Switch")
                        subtitle: qsTr("Block internet if VPN disconnects")
                        switchedOn: view.killSwitch
                        onChangeRequested: function (value) { view.setKillSwitch(value); }
                    }
                    Divider {}
                    SettingsSwitchRow {
                        objectName: "lanAccessRow"
                        iconName: "devices"
                        title: qsTr("Local network access")
                        subtitle: qsTr("Reach printers and other devices nearby with the Kill Switch on")
                        switchedOn: view.lanAccess
                        onChangeRequested: function (value) { view.setLanAccess(value); }
                    }
                    Divider {}
                    SettingsSwitchRow {
                        objectName: "startAtLoginRow"
                        iconName: "power"
                        title: qsTr("Start at login")
                        subtitle: qsTr("Open in the tray when you log in")
                        switchedOn: view.startAtLogin
                        onChangeRequested: function (value) { view.setStartAtLogin(value); }
                    }
                    Divider {}
                    // More switch rows (a SettingsSwitchRow and a Divider
                    // each) join the table here.
                    SettingsRow {
                        objectName: "dnsServersRow"
                        interactive: true
                        iconName: "globe"
                        title: qsTr("DNS Servers")
                        subtitle: view.dnsServers
                        onActivated: dnsDialog.openWith(view.dnsServers)
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "protocolRow"
                        iconName: "tune"
                        title: qsTr("Protocol")
                        value: qsTr("WireGuard")
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "exportConfigRow"
                        interactive: true
                        trailing: "download"
                        iconName: "download"
                        title: qsTr("Export Config")
                        subtitle: qsTr("For use with WireGuard app")
                        onActivated: view.exportConfig()
                    }
                }

                SettingsSection {
                    title: qsTr("SUPPORT")
                    SettingsRow {
                        objectName: "aiChatRow"
                        interactive: true
                        iconName: "chat"
                        title: qsTr("AI Chat")
                        subtitle: qsTr("Get help from our AI assistant")
                        onActivated: Router.push("/chat")
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "helpFaqRow"
                        interactive: true
                        trailing: "external"
                        iconName: "help"
                        title: qsTr("Help & FAQ")
                        onActivated: view.openFaq()
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "reportProblemRow"
                        interactive: true
                        trailing: "external"
                        iconName: "mail"
                        title: qsTr("Report a Problem")
                        onActivated: view.reportProblem()
                    }
                }

                SettingsSection {
                    title: qsTr("ABOUT")
                    SettingsRow {
                        objectName: "versionRow"
                        iconName: "info"
                        title: qsTr("Version")
                        value: view.version
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "privacyRow"
                        interactive: true
                        trailing: "external"
                        iconName: "lock"
                        title: qsTr("Privacy Policy")
                        onActivated: view.openPrivacy()
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "termsRow"
                        interactive: true
                        trailing: "external"
                        iconName: "info"
                        title: qsTr("Terms of Service")
                        onActivated: view.openTerms()
                    }
                }

                Button {
                    id: logoutButton
                    objectName: "logoutButton"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingM
                    text: qsTr("Logout")
                    activeFocusOnTab: true
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    Accessible.name: text
                    Accessible.onPressAction: logoutButton.clicked()
                    Keys.onReturnPressed: logoutButton.clicked()
                    Keys.onEnterPressed: logoutButton.clicked()
                    onClicked: logoutDialog.open()
                    contentItem: RowLayout {
                        spacing: Theme.spacingS
                        Item { Layout.fillWidth: true }
                        AppIcon {
                            name: "logout"
                            color: Theme.onError
                            size: Theme.iconS
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: logoutButton.text
                            font: logoutButton.font
                            color: Theme.onError
                        }
                        Item { Layout.fillWidth: true }
                    }
                    background: Rectangle {
                        implicitHeight: Theme.controlHeight
                        radius: Theme.buttonRadius
                        color: Theme.error
                        border.width: logoutButton.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
                        border.color: Theme.onSurface
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: Theme.onError
                            opacity: logoutButton.down ? 0.16 : logoutButton.hovered ? 0.08 : 0
                        }
                    }
                }
            }
        }
    }

    DnsDialog {
        id: dnsDialog
        view: view
        onSaved: function (text) { view.saveDnsServers(text); }
    }

    ExportDialog {
        id: exportDialog
        wireGuardUrl: view.wireGuardUrl
        onCopyRequested: view.copyExportedConfig()
    }

    ConfirmDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        titleText: qsTr("Logout?")
        bodyText: qsTr("Are you sure you want to logout?")
        confirmText: qsTr("Logout")
        onConfirmed: view.signOut()
    }
}
