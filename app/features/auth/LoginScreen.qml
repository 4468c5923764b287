import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Sign in to an existing account with e-mail and password; or leave for
// free, sign up, or use an access token.
Item {
    id: screen
    objectName: "loginScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: emailField.forceActiveFocus()

    LoginController {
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
        objectName: "login"
        anchors.fill: parent
        showClose: true
        closeName: "login_dismiss"
        closeToolTip: qsTr("Continue free")
        title: qsTr("Welcome back")
        subtitle: qsTr("Sign in to your account")
        onClose: Router.go("/")

        FieldLabel {
            text: qsTr("Email")
        }
        AppTextField {
            id: emailField
            objectName: "loginEmailField"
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
            objectName: "loginEmailError"
            Layout.fillWidth: true
            text: controller.emailError
        }

        FieldLabel {
            text: qsTr("Password")
        }
        PasswordField {
            id: passwordField
            objectName: "loginPasswordField"
            invalid: controller.passwordError.length > 0
            Accessible.description: controller.passwordError
            Layout.fillWidth: true
            topPadding: Theme.spacingM
            placeholderText: qsTr("Enter your password")
            activeFocusOnTab: true
            Accessible.name: qsTr("Password")
            onAccepted: screen.submit()
        }
        FieldError {
            objectName: "loginPasswordError"
            Layout.fillWidth: true
            text: controller.passwordError
        }

        ErrorBox {
            objectName: "loginErrorBox"
            Layout.fillWidth: true
            text: controller.errorText
        }

        PrimaryButton {
            objectName: "loginSignInButton"
            Layout.fillWidth: true
            text: qsTr("Sign In")
            busy: controller.busy
            fadeWhenBusy: false
            onClicked: screen.submit()
        }
        OutlineButton {
            objectName: "login_continue_free"
            Layout.fillWidth: true
            text: qsTr("Continue free")
            onClicked: Router.go("/")
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0
            Label {
                textFormat: Text.PlainText
                text: qsTr("Don't have an account? ")
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            LinkButton {
                objectName: "loginSignUpLink"
                text: qsTr("Sign Up")
                onClicked: Router.go("/welcome")
            }
        }

        OutlineButton {
            objectName: "loginTokenButton"
            Layout.fillWidth: true
            iconName: "key"
            text: qsTr("Use an access token")
            onClicked: Router.push("/token-access")
        }
    }
}
