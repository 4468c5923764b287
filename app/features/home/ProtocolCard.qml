import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The tunnel protocol, the same for every server; a tap opens the settings.
ElevatedCardButton {
    id: card

    objectName: "protocolCard"
    padding: Theme.spacingM
    activeFocusOnTab: true
    Accessible.name: qsTr("WireGuard®")
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.clicked()
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM
        Rectangle {
            implicitWidth: Theme.controlHeight - Theme.spacingS
            implicitHeight: implicitWidth
            radius: Theme.radiusM
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            AppIcon {
                anchors.centerIn: parent
                name: "lock"
                color: Theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Label {
                textFormat: Text.PlainText
                text: qsTr("WireGuard®")
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                text: qsTr("Encrypted tunnel")
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
        }
        Badge {
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            text: qsTr("ChaCha20-Poly1305")
            textColor: Theme.primary
        }
        AppIcon {
            name: "chevron_right"
            color: Theme.onSurfaceVariant
            size: Theme.iconS + Theme.spacingXs
        }
    }
}
