import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A row of a settings card: icon, title, subtitle, an optional value and a
// trailing marker ("chevron", "external", "download" or none). An
// `interactive` row acts on click, Enter, Space or assistive tools' Press.
ItemDelegate {
    id: row
    property string iconName
    property color iconColor: Theme.iconColor
    property string title
    property string subtitle
    property string value
    property string trailing: interactive ? "chevron" : ""
    property bool interactive: false
    signal activated()

    Layout.fillWidth: true
    hoverEnabled: interactive
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    activeFocusOnTab: interactive
    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingL
    topPadding: Theme.spacingM
    bottomPadding: Theme.spacingM
    Accessible.role: interactive ? Accessible.Button : Accessible.StaticText
    Accessible.name: title + (value ? " " + value : "")
    Accessible.description: subtitle
    Accessible.onPressAction: if (interactive) activated()
    onClicked: if (interactive) activated()
    Keys.onReturnPressed: if (interactive) activated()
    Keys.onEnterPressed: if (interactive) activated()

    background: Rectangle {
        color: row.interactive && (row.down || row.hovered) ? Theme.surfaceContainerHighest : "transparent"
        radius: Theme.radiusM
        border.width: row.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.textFieldFocusedBorder
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM
        AppIcon {
            visible: row.iconName.length > 0
            name: row.iconName
            color: row.iconColor
            size: Theme.iconM
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBody
                color: Theme.onSurface
            }
            Label {
                objectName: row.objectName + "Subtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
        }
        Label {
            objectName: row.objectName + "Value"
            textFormat: Text.PlainText
            visible: row.value.length > 0
            text: row.value
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }
        AppIcon {
            visible: row.trailing.length > 0
            name: row.trailing === "external" ? "open_external"
                : row.trailing === "download" ? "download" : "chevron_right"
            color: Theme.onSurfaceVariant
            size: Theme.iconS
        }
    }
}
