import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Premium bought on the web but not yet claimed by this account.
ElevatedCard {
    id: card
    signal dismissed()
    signal signIn()

    contentItem: ColumnLayout {
        spacing: Theme.spacingM
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingM
            AppIcon {
                name: "crown"
                color: Theme.favouriteStar
                size: Theme.iconM
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Premium purchase found")
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            IconButton {
                objectName: "unclaimedPremiumDismiss"
                iconName: "close"
                iconSize: Theme.iconS
                toolTip: qsTr("Dismiss")
                onClicked: card.dismissed()
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Sign in with your web account password to activate it.")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }
        PrimaryButton {
            objectName: "unclaimedPremiumSignin"
            Layout.fillWidth: true
            text: qsTr("Sign in")
            contentItem: RowLayout {
                spacing: Theme.spacingS
                Item { Layout.fillWidth: true }
                AppIcon { name: "login"; color: Theme.buttonForeground; size: Theme.iconS }
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Sign in")
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.buttonForeground
                }
                Item { Layout.fillWidth: true }
            }
            activeFocusOnTab: true
            onClicked: card.signIn()
            Keys.onReturnPressed: card.signIn()
            Keys.onEnterPressed: card.signIn()
        }
    }
}
