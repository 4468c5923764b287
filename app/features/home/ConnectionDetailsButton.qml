import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Opens the connection details sheet.
ElevatedCardButton {
    id: card

    objectName: "connectionDetailsButton"
    padding: Theme.spacingM
    activeFocusOnTab: true
    Accessible.name: qsTr("Connection details")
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
        AppIcon {
            name: "tune"
            color: Theme.primary
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Connection details")
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
        AppIcon {
            name: "chevron_up"
            color: Theme.onSurfaceVariant
            size: Theme.iconS + Theme.spacingXs
        }
    }
}
