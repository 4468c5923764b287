import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The account summary: avatar, plan in capitals, "ACTIVE" for Premium, the
// number of devices allowed, and "Upgrade" for any other plan.
RowLayout {
    id: card
    property string planLabel
    property bool premium: false
    property string devicesAllowed
    signal upgrade()

    spacing: Theme.spacingM

    Rectangle {
        implicitWidth: Theme.iconL + Theme.spacingL
        implicitHeight: implicitWidth
        radius: width / 2
        color: Theme.surfaceContainerHighest
        AppIcon {
            objectName: "accountAvatarIcon"
            anchors.centerIn: parent
            name: card.premium ? "verified" : "person"
            color: card.premium ? Theme.primary : Theme.onSurfaceVariant
            size: Theme.iconM
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingXs
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Label {
                objectName: "accountPlanLabel"
                textFormat: Text.PlainText
                text: card.planLabel
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                objectName: "accountActiveBadge"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignVCenter
                visible: card.premium
                text: qsTr("ACTIVE")
                leftPadding: Theme.spacingS
                rightPadding: Theme.spacingS
                topPadding: Theme.spacingXs / 2
                bottomPadding: Theme.spacingXs / 2
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                color: Theme.onPrimary
                background: Rectangle {
                    radius: Theme.radiusS
                    color: Theme.primary
                }
            }
        }
        Label {
            objectName: "accountDevicesAllowed"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.devicesAllowed
            font.pixelSize: Theme.fontSmall
            color: Theme.onSurfaceVariant
        }
    }

    Item {
        Layout.fillWidth: true
    }

    PrimaryButton {
        objectName: "accountUpgradeButton"
        visible: !card.premium
        activeFocusOnTab: true
        text: qsTr("Upgrade")
        Keys.onReturnPressed: card.upgrade()
        Keys.onEnterPressed: card.upgrade()
        onClicked: card.upgrade()
    }
}
