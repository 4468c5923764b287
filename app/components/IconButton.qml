import QtQuick
import QtQuick.Controls
import VeskVPN

// A round, icon-only button with a tooltip that is also its accessible name.
// Space, Enter and assistive tools' Press all activate it.
ToolButton {
    id: button
    property string iconName
    property color iconColor: Theme.onSurfaceVariant
    property int iconSize: Theme.iconM
    property string toolTip

    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTip
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    // Apart from the text, so that a new text does not ask the tooltip to
    // show again with the text it had.
    readonly property bool hasToolTip: toolTip.length > 0
    ToolTip.visible: hasToolTip && (hovered || visualFocus)
    ToolTip.delay: 400
    ToolTip.text: toolTip
    // The shared tooltip takes its text when it is asked to show, not when it
    // opens after the delay: a press in between (a star toggled at once)
    // would otherwise open it with the old text.
    onToolTipChanged: {
        if (ToolTip.toolTip.parent === button)
            ToolTip.toolTip.text = toolTip;
    }

    // The style's shared tooltip reads HTML as rich text; a tooltip may name
    // a device, which comes from the backend.
    Binding {
        target: button.ToolTip.toolTip.contentItem
        property: "textFormat"
        value: Text.PlainText
        when: button.hasToolTip
        restoreMode: Binding.RestoreNone
    }

    contentItem: Item {
        implicitWidth: button.iconSize
        implicitHeight: button.iconSize
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: button.iconSize
        }
    }
}
