import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The recovery code: the fourth digit verifies at once; another code may be
// asked for once the countdown is over.
Item {
    id: screen
    objectName: "recoveryOtpScreen"
    property var params: ({})

    // The first control takes the keyboard when the screen comes to the top.
    StackView.onActivated: codeBoxes.focusFirstEmpty()

    RecoveryOtpController {
        id: controller
        email: screen.params && screen.params.email ? screen.params.email : ""
        phone: screen.params && screen.params.phone ? screen.params.phone : ""
        channel: screen.params && screen.params.channel ? screen.params.channel : "email"
    }

    FormScaffold {
        objectName: "recoveryOtp"
        anchors.fill: parent
        showBack: true
        title: qsTr("Verify Identity")
        subtitle: controller.subtitle
        onBack: Router.canPop ? Router.pop() : Router.go("/account-recovery")

        Label {
            objectName: "recoveryOtpAddress"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: controller.address
            elide: Text.ElideMiddle
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }

        CodeBoxRow {
            id: codeBoxes
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingM
            Layout.bottomMargin: Theme.spacingM
            namePrefix: "recoveryOtpBox"
            onCompleted: controller.verify(code)
            onSubmitted: controller.verify(code)
            Component.onCompleted: focusFirstEmpty()
        }

        PrimaryButton {
            objectName: "recoveryOtpVerifyButton"
            Layout.fillWidth: true
            text: qsTr("Verify & Recover Token")
            busy: controller.busy
            onClicked: controller.verify(codeBoxes.code)
        }

        LinkButton {
            objectName: "recoveryOtpResendLink"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingS
            text: controller.resendText
            enabled: controller.resendAllowed
            onClicked: controller.resend()
        }
    }
}
