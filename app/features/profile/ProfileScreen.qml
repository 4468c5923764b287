import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Who is signed in and on which plan, the free session, and the ways to
// settings, devices, about, the web account, the FAQ and support.
Item {
    id: screen
    objectName: "profileScreen"
    property var params: ({})
    property bool embedded: true

    ProfileView {
        id: profile
    }

    readonly property bool hasValue: profile.authPhase === "value"
    readonly property bool loading: profile.authPhase === "loading"

    component SectionTitle: Label {
        textFormat: Text.PlainText
        Layout.topMargin: Theme.spacingS
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        font.letterSpacing: 1
        color: Theme.onSurfaceVariant
    }

    // A row of a section; `interactive` rows act on click, Enter or Space.
    component InfoRow: ItemDelegate {
        id: infoRow
        property string iconName
        property string title
        property string subtitle
        property string value
        property color valueColor: Theme.onSurface
        property bool interactive: false
        signal activated()
        Layout.fillWidth: true
        enabled: true
        hoverEnabled: interactive
        focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
        activeFocusOnTab: interactive
        padding: Theme.spacingM
        Accessible.role: interactive ? Accessible.Button : Accessible.StaticText
        Accessible.name: title + (value ? " " + value : "")
        Accessible.onPressAction: if (interactive) activated()
        onClicked: if (interactive) activated()
        Keys.onReturnPressed: if (interactive) activated()
        Keys.onEnterPressed: if (interactive) activated()
        background: Rectangle {
            color: infoRow.interactive && (infoRow.down || infoRow.hovered || infoRow.visualFocus)
                   ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, infoRow.down ? 0.08 : 0.04)
                   : "transparent"
            radius: Theme.radiusM
            border.width: infoRow.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
            border.color: Theme.textFieldFocusedBorder
        }
        contentItem: RowLayout {
            spacing: Theme.spacingM
            AppIcon {
                visible: infoRow.iconName.length > 0
                name: infoRow.iconName
                color: infoRow.valueColor === Theme.primary ? Theme.primary : Theme.iconColor
                size: Theme.iconM
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: infoRow.title
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontBody
                    color: Theme.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: infoRow.subtitle.length > 0
                    text: infoRow.subtitle
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSmall
                    color: Theme.onSurfaceVariant
                }
            }
            Label {
                objectName: infoRow.objectName + "Value"
                textFormat: Text.PlainText
                visible: infoRow.value.length > 0
                Layout.maximumWidth: Theme.controlHeight * 5
                text: infoRow.value
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: infoRow.valueColor
            }
            AppIcon {
                visible: infoRow.interactive
                name: "chevron_right"
                color: Theme.onSurfaceVariant
                size: Theme.iconS
            }
        }
    }

    FocusFlickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spacingL
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            x: Theme.spacingL
            y: Theme.spacingL
            width: flick.width - 2 * Theme.spacingL
            spacing: Theme.spacingM

            // Sign-in prompt, only for a known signed-out state.
            ElevatedCard {
                objectName: "profileLoginPrompt"
                Layout.fillWidth: true
                visible: screen.hasValue && !profile.signedIn
                padding: Theme.spacingXs
                contentItem: InfoRow {
                    objectName: "profileLoginPromptButton"
                    interactive: true
                    iconName: "login"
                    title: qsTr("Log in to your account")
                    subtitle: qsTr("Have a paid plan? Log in to unlock premium features.")
                    onActivated: Router.push("/login")
                }
            }

            UnclaimedPremiumCard {
                objectName: "unclaimedPremiumCard"
                Layout.fillWidth: true
                visible: profile.showUnclaimedPremium
                onDismissed: profile.dismissUnclaimedPremium()
                onSignIn: Router.push("/login")
            }

            // The profile card by the sign-in state's phase.
            ElevatedCard {
                objectName: "profileCardLoading"
                Layout.fillWidth: true
                visible: screen.loading
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: qsTr("Loading...")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: Theme.fontBody
                }
            }
            ElevatedCard {
                objectName: "profileCardError"
                Layout.fillWidth: true
                visible: profile.authPhase === "error"
                contentItem: ColumnLayout {
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Error loading profile")
                        color: Theme.onSurface
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "profileCardErrorText"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: profile.authError
                        color: Theme.error
                        font.pixelSize: Theme.fontSmall
                    }
                }
            }
            ProfileCard {
                objectName: "profileCard"
                Layout.fillWidth: true
                visible: screen.hasValue
                name: profile.signedIn ? (profile.name || qsTr("User")) : qsTr("Free User")
                email: profile.email
                phone: profile.phone
                plan: profile.signedIn ? (profile.plan || qsTr("Free")) : qsTr("Free")
                statusLine: profile.freeStatusLine
                live: profile.live
            }

            Label {
                objectName: "profileFreeNote"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: !profile.premiumByPlan
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Free is ad-supported — sessions run ~") + profile.sessionCapMinutes
                      + qsTr(" min, then a quick ad keeps you going. Premium removes limits & ads.")
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }

            SectionTitle {
                visible: screen.hasValue || screen.loading
                text: qsTr("MY INFORMATION")
            }
            InfoRow {
                visible: screen.loading
                title: qsTr("Loading...")
            }
            InfoRow {
                objectName: "profileNameRow"
                visible: screen.hasValue
                iconName: "person"
                title: qsTr("Name")
                value: profile.name || qsTr("User")
            }
            InfoRow {
                objectName: "profileContactRow"
                visible: screen.hasValue
                iconName: profile.email ? "mail" : "person"
                title: profile.email ? qsTr("Email") : qsTr("Phone")
                value: profile.email || profile.phone || qsTr("-")
            }

            SectionTitle {
                visible: screen.hasValue || screen.loading
                text: qsTr("SUBSCRIPTION")
            }
            InfoRow {
                visible: screen.loading
                title: qsTr("Loading...")
            }
            InfoRow {
                objectName: "profilePlanRow"
                visible: screen.hasValue
                iconName: profile.premiumByPlan ? "verified" : "shield"
                title: qsTr("Plan")
                value: profile.plan ? profile.plan.toUpperCase() : qsTr("FREE")
                valueColor: profile.premiumByPlan ? Theme.primary : Theme.onSurface
            }
            InfoRow {
                objectName: "profileDevicesAllowedRow"
                visible: screen.hasValue
                iconName: "devices"
                title: qsTr("Devices Allowed")
                value: String(profile.maxDevices)
            }
            InfoRow {
                objectName: "profileUpgradeRow"
                visible: screen.hasValue && !profile.premiumByPlan
                interactive: true
                iconName: "crown"
                title: qsTr("Upgrade to Premium")
                subtitle: qsTr("Unlock all servers & features")
                onActivated: profile.openBuyPage()
            }

            SectionTitle { text: qsTr("APP") }
            InfoRow {
                objectName: "profileSettingsRow"
                interactive: true
                iconName: "settings"
                title: qsTr("Settings")
                onActivated: Router.push("/settings")
            }
            InfoRow {
                objectName: "profileDevicesRow"
                interactive: true
                iconName: "devices"
                title: qsTr("My Devices")
                onActivated: Router.push("/devices")
            }
            InfoRow {
                objectName: "profileAboutRow"
                interactive: true
                iconName: "info"
                title: qsTr("About")
                onActivated: Router.push("/about")
            }

            SectionTitle { text: qsTr("SECURITY") }
            InfoRow {
                objectName: "profilePasswordRow"
                interactive: true
                iconName: "lock"
                title: qsTr("Change password on web")
                subtitle: qsTr("Manage your account at ") + profile.webBaseUrl
                onActivated: profile.openAccountPage()
            }

            SectionTitle { text: qsTr("HELP & SUPPORT") }
            InfoRow {
                objectName: "profileFaqRow"
                interactive: true
                iconName: "help"
                title: qsTr("FAQs")
                onActivated: profile.openFaq()
            }
            InfoRow {
                objectName: "profileSupportRow"
                interactive: true
                iconName: "mail"
                title: qsTr("Contact Support")
                onActivated: profile.contactSupport()
            }
        }
    }
}
