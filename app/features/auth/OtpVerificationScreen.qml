import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Confirms a new account with the 4-digit code the backend sent; another
// code may be asked for once the countdown is over.
Item {
    id: screen
    objectName: "otpVerificationScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: codeBoxes.focusFirstEmpty()

    OtpVerificationController {
        id: controller
        email: screen.params && screen.params.email ? screen.params.email : ""
        phone: screen.params && screen.params.phone ? screen.params.phone : ""
        channel: screen.params && screen.params.channel ? screen.params.channel : "email"
        registrationId: screen.params && screen.params.registrationId ? screen.params.registrationId : ""
    }

    function back() {
        if (Router.canPop)
            Router.pop()
        else
            Router.go("/welcome")
    }

    FormScaffold {
        objectName: "otp"
        anchors.fill: parent
        showBack: true
        title: qsTr("OTP Verification")
        subtitle: controller.subtitle
        onBack: screen.back()

        CodeBoxRow {
            id: codeBoxes
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingM
            Layout.bottomMargin: Theme.spacingM
            namePrefix: "otpBox"
            onSubmitted: controller.verify(code)
            Component.onCompleted: focusFirstEmpty()
        }

        PrimaryButton {
            objectName: "otpVerifyButton"
            Layout.fillWidth: true
            text: qsTr("Verify")
            busy: controller.busy
            fadeWhenBusy: false
            onClicked: controller.verify(codeBoxes.code)
        }

        Label {
            objectName: "otpCountdownText"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingS
            visible: controller.secondsLeft > 0
            text: controller.countdownText
            font.pixelSize: Theme.fontSmall
            color: Theme.onSurfaceVariant
        }
        LinkButton {
            objectName: "otpResendLink"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Resend OTP")
            enabled: controller.resendAllowed
            onClicked: controller.resend()
        }
    }
}
