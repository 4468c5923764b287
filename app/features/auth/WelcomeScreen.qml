import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Create an account with an e-mail address and a password; or leave for
// free, sign in, or use an access token.
Item {
    id: screen
    objectName: "welcomeScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: emailField.forceActiveFocus()

    WelcomeController {
        id: controller
        onRequestEnded: passwordField.clear()
    }

    function submit() {
        controller.submit(emailField.text, passwordField.text)
        // The first field that failed its check takes the focus: a screen
        // reader names it and reads why (its description).
        if (controller.emailError.length > 0)
            emailField.forceActiveFocus(Qt.TabFocusReason)
        else if (controller.passwordError.length > 0)
            passwordField.forceActiveFocus(Qt.TabFocusReason)
    }

    FormScaffold {
        objectName: "welcome"
        anchors.fill: parent
        showClose: true
        closeName: "welcome_dismiss"
        closeToolTip: qsTr("Continue free")
        title: qsTr("Create an account")
        subtitle: qsTr("Sign up to go Premium \u2014 no ads, no limits.")
        onClose: Router.go("/")

        FieldLabel {
            text: qsTr("Email")
        }
        AppTextField {
            id: emailField
            objectName: "welcomeEmailField"
            invalid: controller.emailError.length > 0
            Accessible.description: controller.emailError
            Layout.fillWidth: true
            topPadding: Theme.spacingM
            placeholderText: qsTr("Enter your email")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            activeFocusOnTab: true
            focus: true
            Accessible.name: qsTr("Email")
            onAccepted: screen.submit()
        }
        FieldError {
            objectName: "welcomeEmailError"
            Layout.fillWidth: true
            text: controller.emailError
        }

        FieldLabel {
            text: qsTr("Create Password")
        }
        PasswordField {
            id: passwordField
            objectName: "welcomePasswordField"
            invalid: controller.passwordError.length > 0
            Accessible.description: controller.passwordError
            Layout.fillWidth: true
            topPadding: Theme.spacingM
            placeholderText: qsTr("Create password")
            activeFocusOnTab: true
            Accessible.name: qsTr("Create Password")
            onAccepted: screen.submit()
        }
        FieldError {
            objectName: "welcomePasswordError"
            Layout.fillWidth: true
            text: controller.passwordError
        }

        Flow {
            Layout.fillWidth: true
            spacing: 0
            Label {
                textFormat: Text.PlainText
                height: termsLink.height
                verticalAlignment: Text.AlignVCenter
                text: qsTr("By continuing you agree to our ")
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            LinkButton {
                id: termsLink
                objectName: "welcomeTermsLink"
                text: qsTr("Terms of Service")
                onClicked: controller.openTerms()
            }
        }

        PrimaryButton {
            objectName: "welcomeContinueButton"
            Layout.fillWidth: true
            text: qsTr("Continue")
            busy: controller.busy
            onClicked: screen.submit()
        }
        OutlineButton {
            objectName: "welcome_continue_free"
            Layout.fillWidth: true
            text: qsTr("Continue free")
            onClicked: Router.go("/")
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0
            Label {
                textFormat: Text.PlainText
                text: qsTr("Already have an account? ")
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            LinkButton {
                objectName: "welcomeSignInLink"
                text: qsTr("Sign In")
                onClicked: Router.push("/login")
            }
        }

        OutlineButton {
            objectName: "welcomeTokenButton"
            Layout.fillWidth: true
            iconName: "key"
            text: qsTr("Use an access token")
            onClicked: Router.push("/token-access")
        }
    }
}
