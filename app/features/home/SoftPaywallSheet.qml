import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The invitation to upgrade shown when a free user comes back to the
// client. Upgrading happens on the web.
BottomSheet {
    id: sheet
    objectName: "softPaywallSheet"
    title: qsTr("Upgrade to Premium")

    // The web registration page; whoever opens the sheet opens the page.
    signal upgradeRequested()

    readonly property var benefits: [
        qsTr("No ads during your sessions"),
        qsTr("Unlimited session length"),
        qsTr("Access to all servers worldwide"),
        qsTr("Priority speed & low latency"),
        qsTr("Up to 5 devices simultaneously")
    ]

    Item {
        width: parent.width
        height: dismissButton.height
        ToolButton {
            id: dismissButton
            objectName: "softPaywallDismissButton"
            anchors.right: parent.right
            icon.source: "image://icons/close/" + String(Theme.onSurfaceVariant).substring(1)
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Dismiss")
            Accessible.name: qsTr("Dismiss")
            Accessible.onPressAction: sheet.close()
            onClicked: sheet.close()
        }
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Theme.controlHeight + Theme.spacingL
        height: width
        radius: Theme.radiusL
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
        AppIcon {
            anchors.centerIn: parent
            name: "crown"
            color: Theme.primary
            size: Theme.iconM + Theme.spacingS
        }
    }

    Label {
        objectName: "softPaywallTitle"
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Upgrade to Premium")
        color: Theme.onSurface
        font.pixelSize: Theme.fontHeadline
        font.weight: Font.Bold
    }

    Label {
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: qsTr("You're on an ad-supported plan. Premium gives you an uninterrupted experience.")
        color: Theme.onSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    Repeater {
        model: sheet.benefits
        delegate: RowLayout {
            id: benefit
            required property string modelData
            width: parent ? parent.width : 0
            spacing: Theme.spacingM
            AppIcon {
                name: "check"
                color: Theme.primary
                size: Theme.iconS + Theme.spacingXs
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: benefit.modelData
                color: Theme.onSurface
                font.pixelSize: Theme.fontBody
                wrapMode: Text.WordWrap
            }
        }
    }

    PrimaryButton {
        objectName: "softPaywallCreateAccountButton"
        width: parent.width
        text: qsTr("Create account on web")
        icon.source: "image://icons/open_external/" + String(Theme.buttonForeground).substring(1)
        onClicked: {
            sheet.upgradeRequested()
            sheet.close()
        }
    }

    Button {
        objectName: "softPaywallContinueFreeButton"
        width: parent.width
        flat: true
        text: qsTr("Continue free")
        // Material would set the label in capitals.
        font.capitalization: Font.MixedCase
        Material.foreground: Theme.onSurfaceVariant
        Accessible.onPressAction: sheet.close()
        onClicked: sheet.close()
    }
}
