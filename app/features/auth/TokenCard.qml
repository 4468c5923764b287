import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// "Your Access Token": the token in a monospace face with a copy button and
// a line of advice under it.
ElevatedCard {
    id: card
    property string token
    property string hint
    signal copyRequested()

    contentItem: ColumnLayout {
        spacing: Theme.spacingS
        RowLayout {
            spacing: Theme.spacingS
            AppIcon {
                name: "key"
                color: Theme.primary
                size: Theme.iconM
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Your Access Token")
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }
        Control {
            Layout.fillWidth: true
            topPadding: Theme.spacingS
            bottomPadding: Theme.spacingS
            leftPadding: Theme.spacingM
            rightPadding: Theme.spacingXs
            background: Rectangle {
                radius: Theme.radiusS
                color: Theme.surfaceContainerHighest
                border.color: Theme.outline
            }
            contentItem: RowLayout {
                spacing: Theme.spacingS
                Label {
                    objectName: card.objectName + "Token"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.token
                    font.family: "monospace"
                    font.pixelSize: Theme.fontBody
                    wrapMode: Text.WrapAnywhere
                    color: Theme.onSurface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Access token %1").arg(card.token)
                }
                IconButton {
                    objectName: card.objectName + "CopyButton"
                    iconName: "copy"
                    iconColor: Theme.primary
                    toolTip: qsTr("Copy token")
                    onClicked: card.copyRequested()
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.hint
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.onSurfaceVariant
        }
    }
}
