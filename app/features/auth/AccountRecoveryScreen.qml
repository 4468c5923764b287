import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Lost access token: the account's e-mail gets a code that proves it is
// theirs. Nothing is stored on the way.
Item {
    id: screen
    objectName: "accountRecoveryScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: emailField.forceActiveFocus()

    AccountRecoveryController {
        id: controller
    }

    function submit() {
        controller.submit(emailField.text)
        // A failed check puts the focus on the field: a screen reader names
        // it and reads why (its description).
        if (controller.emailError.length > 0)
            emailField.forceActiveFocus(Qt.TabFocusReason)
    }

    FormScaffold {
        objectName: "recovery"
        anchors.fill: parent
        showBack: true
        title: qsTr("Recover Account")
        subtitle: qsTr("Enter your registered email and we'll help you recover your account.")
        onBack: Router.canPop ? Router.pop() : Router.go("/token-access")

        FieldLabel {
            text: qsTr("Email Address")
        }
        AppTextField {
            id: emailField
            objectName: "recoveryEmailField"
            invalid: controller.emailError.length > 0
            Accessible.description: controller.emailError
            Layout.fillWidth: true
            topPadding: Theme.spacingM
            placeholderText: qsTr("Enter your registered email")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            activeFocusOnTab: true
            focus: true
            Accessible.name: qsTr("Email Address")
            onAccepted: screen.submit()
        }
        FieldError {
            objectName: "recoveryEmailError"
            Layout.fillWidth: true
            text: controller.emailError
        }

        PrimaryButton {
            objectName: "recoverySendButton"
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingS
            text: qsTr("Send Verification Code")
            busy: controller.busy
            onClicked: screen.submit()
        }

        InfoBox {
            objectName: "recoveryInfoBox"
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingS
            text: qsTr("We'll send you a verification code to confirm your identity.")
        }
    }
}
