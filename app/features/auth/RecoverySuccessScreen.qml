import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The recovered access token and the account it belongs to; signing in with
// it happens on the access-token screen.
Item {
    id: screen
    objectName: "recoverySuccessScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: signInButton.forceActiveFocus()
    readonly property string accessToken: screen.params && screen.params.accessToken ? screen.params.accessToken : ""
    readonly property string name: screen.params && screen.params.name ? screen.params.name : ""
    readonly property string email: screen.params && screen.params.email ? screen.params.email : ""
    readonly property string phone: screen.params && screen.params.phone ? screen.params.phone : ""

    AccessTokenController {
        id: controller
    }

    component DetailLine: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: text.length > 0
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        color: Theme.onSurface
    }

    FormScaffold {
        objectName: "recoverySuccess"
        anchors.fill: parent

        SuccessEmblem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "check"
        }
        Label {
            objectName: "recoverySuccessTitle"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Token Recovered!")
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.spacingS
            text: qsTr("Here is your access token. Keep it safe!")
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }

        TokenCard {
            objectName: "recoveryTokenCard"
            Layout.fillWidth: true
            visible: screen.accessToken.length > 0
            token: screen.accessToken
            hint: qsTr("Use this token to sign in on any device")
            onCopyRequested: controller.copyToken(screen.accessToken)
        }

        ElevatedCard {
            objectName: "recoveryDetailsCard"
            Layout.fillWidth: true
            contentItem: ColumnLayout {
                spacing: Theme.spacingXs
                RowLayout {
                    spacing: Theme.spacingS
                    AppIcon {
                        name: "person"
                        color: Theme.primary
                        size: Theme.iconM
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("Account Details")
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.onSurface
                    }
                }
                DetailLine {
                    objectName: "recoveryDetailName"
                    text: screen.name.length > 0 ? qsTr("Name: ") + screen.name : ""
                }
                DetailLine {
                    objectName: "recoveryDetailEmail"
                    text: screen.email.length > 0 ? qsTr("Email: ") + screen.email : ""
                }
                DetailLine {
                    objectName: "recoveryDetailPhone"
                    text: screen.phone.length > 0 ? qsTr("Phone: ") + screen.phone : ""
                }
            }
        }

        PrimaryButton {
            id: signInButton
            objectName: "recoverySignInButton"
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingS
            text: qsTr("Sign In with Token")
            focus: true
            onClicked: Router.go("/token-access", screen.accessToken.length > 0 ? { "token": screen.accessToken } : {})
        }
        LinkButton {
            objectName: "recoveryBackToWelcomeLink"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Back to Welcome")
            onClicked: Router.go("/welcome")
        }
    }
}
