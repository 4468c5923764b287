import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A row with a switch. The switch always shows `switchedOn` (the
// setting's cell): it does not flip itself, a click only asks for the change
// through `changeRequested`, and the cell's answer moves the switch. The
// switch is named <objectName>Switch.
ItemDelegate {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool switchedOn: false
    // The switch inside has keyboard focus (the row outlines itself then).
    property bool switchShowsFocus: false
    signal changeRequested(bool value)

    function flip() {
        row.changeRequested(!row.switchedOn);
    }

    Layout.fillWidth: true
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingM
    topPadding: Theme.spacingS
    bottomPadding: Theme.spacingS
    Accessible.ignored: true
    onClicked: row.flip()

    background: Rectangle {
        color: row.down || row.hovered ? Theme.surfaceContainerHighest : "transparent"
        radius: Theme.radiusM
        // The switch takes the focus, but its own halo barely shows on a
        // light surface: the row is outlined as the other rows are.
        border.width: row.switchShowsFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.textFieldFocusedBorder
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM
        AppIcon {
            visible: row.iconName.length > 0
            name: row.iconName
            color: Theme.iconColor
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
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
        }
        Switch {
            objectName: row.objectName + "Switch"
            checked: row.switchedOn
            // Checkable, so that screen readers read a check box that is on
            // or off (not checkable, Quick Controls make it a push button).
            // Its own flip is undone at once: the cell's answer moves it.
            checkable: true
            onToggled: checked = Qt.binding(() => row.switchedOn)
            activeFocusOnTab: true
            focusPolicy: Qt.StrongFocus
            Accessible.checked: row.switchedOn
            Accessible.name: row.title
            Accessible.description: row.subtitle
            Accessible.onPressAction: row.flip()
            Accessible.onToggleAction: row.flip()
            Keys.onReturnPressed: row.flip()
            Keys.onEnterPressed: row.flip()
            onClicked: row.flip()
            onVisualFocusChanged: row.switchShowsFocus = visualFocus
        }
    }
}
