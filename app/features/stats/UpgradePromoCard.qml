import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The small upgrade invitation the statistics screen shows to free users.
ElevatedCard {
    id: card
    signal learnMore()
    readonly property string learnMoreText: qsTr("Learn more")

    contentItem: RowLayout {
        spacing: Theme.spacingM
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Theme.iconM + Theme.spacingL
            Layout.preferredHeight: Theme.iconM + Theme.spacingL
            radius: Theme.radiusM
            color: Qt.rgba(Theme.favouriteStar.r, Theme.favouriteStar.g, Theme.favouriteStar.b, 0.15)
            AppIcon {
                anchors.centerIn: parent
                name: "crown"
                color: Theme.favouriteStar
                size: Theme.iconM
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Label {
                textFormat: Text.PlainText
                text: qsTr("Upgrade — Sponsored")
                font.pixelSize: Theme.fontCaption
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "upgradePromoTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Remove ads with Premium")
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Upgrade for uninterrupted ad-supported sessions, unlimited duration, and access to every server worldwide.")
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            Button {
                objectName: "upgradePromoLearnMore"
                flat: true
                leftPadding: 0
                text: card.learnMoreText
                activeFocusOnTab: true
                Accessible.name: text
                Accessible.onPressAction: card.learnMore()
                onClicked: card.learnMore()
                Keys.onReturnPressed: card.learnMore()
                Keys.onEnterPressed: card.learnMore()
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: card.learnMoreText
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
            }
        }
    }
}
