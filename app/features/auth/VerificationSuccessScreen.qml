import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The account is confirmed: the access token to keep, once, and on to the
// home screen signed in.
Item {
    id: screen
    objectName: "verificationSuccessScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: continueButton.forceActiveFocus()
    readonly property string accessToken: screen.params && screen.params.accessToken ? screen.params.accessToken : ""

    AccessTokenController {
        id: controller
    }

    FormScaffold {
        objectName: "verificationSuccess"
        anchors.fill: parent
        showBack: true
        onBack: controller.continueHome()

        SuccessEmblem {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingL
            iconName: "thumb_up"
        }
        Label {
            objectName: "verificationSuccessTitle"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("All Good!")
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Label {
            objectName: "verificationSuccessText"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.spacingM
            text: qsTr("Account verification successful!")
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }

        TokenCard {
            objectName: "verificationTokenCard"
            Layout.fillWidth: true
            visible: screen.accessToken.length > 0
            token: screen.accessToken
            hint: qsTr("Save this token to sign in on other devices")
            onCopyRequested: controller.copyToken(screen.accessToken)
        }

        PrimaryButton {
            id: continueButton
            objectName: "verificationContinueButton"
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingM
            text: qsTr("Continue")
            focus: true
            onClicked: controller.continueHome()
        }
    }
}
