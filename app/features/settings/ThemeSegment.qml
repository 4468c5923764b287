import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One choice of the theme selector; the selected one is in the primary
// colour with a semibold label. A RadioButton, as Quick Controls 6.4 read a
// control by its own type's role whatever Accessible.role says: screen
// readers hear a radio button, checked when selected. Not checkable itself:
// the selection is the setting's.
RadioButton {
    id: segment
    property string iconName
    property bool selected: false

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    checkable: false
    padding: Theme.spacingS
    // The style's radio button adds to its vertical padding.
    verticalPadding: Theme.spacingS
    horizontalPadding: Theme.spacingS
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: segment.clicked()
    Keys.onReturnPressed: segment.clicked()
    Keys.onEnterPressed: segment.clicked()

    indicator: null

    background: Rectangle {
        radius: Theme.radiusM
        color: segment.selected ? Theme.primary : Theme.surfaceContainerHighest
        border.width: segment.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.onSurface
        Behavior on color {
            ColorAnimation { duration: 150 }
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingXs
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: segment.iconName
            color: segment.selected ? Theme.onPrimary : Theme.onSurfaceVariant
            size: Theme.iconM
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: segment.text
            font.pixelSize: Theme.fontSmall
            font.weight: segment.selected ? Font.DemiBold : Font.Normal
            color: segment.selected ? Theme.onPrimary : Theme.onSurfaceVariant
        }
    }
}
