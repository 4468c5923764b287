import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One drawer entry: icon, text and an optional hint under it.
ItemDelegate {
    id: item
    property string iconName
    property string hint

    Layout.fillWidth: true
    leftPadding: Theme.spacingL
    // Delegates stay out of the Tab chain unless told; the drawer is walked
    // from the keyboard like the rest of the client.
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: item.clicked()
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()

    contentItem: RowLayout {
        spacing: Theme.spacingL
        AppIcon {
            name: item.iconName
            color: Theme.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs / 2
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: item.text
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBody
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: item.hint.length > 0
                text: item.hint
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                color: Theme.onSurfaceVariant
            }
        }
    }
}
