import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One figure of the compact row: icon, value, label.
ColumnLayout {
    id: stat
    property string icon
    property string label
    property string value
    property bool active: false

    spacing: Theme.spacingXs
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    AppIcon {
        Layout.alignment: Qt.AlignHCenter
        name: stat.icon
        color: stat.active ? Theme.primary : Theme.onSurfaceVariant
        size: Theme.iconS
    }
    Label {
        objectName: "compactStatValue"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: stat.value
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: Theme.fontBody
        font.weight: Font.Bold
        color: stat.active ? Theme.onSurface : Theme.onSurfaceVariant
    }
    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: stat.label
        font.pixelSize: Theme.fontCaption
        color: Theme.onSurfaceVariant
    }
}
