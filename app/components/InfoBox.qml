import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A note in a box tinted with the primary colour, with the info icon.
Rectangle {
    id: box
    property string text
    property string iconName: "info"

    implicitHeight: row.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.4)
    border.width: Theme.textFieldBorderWidth
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingS
        AppIcon {
            Layout.alignment: Qt.AlignTop
            name: box.iconName
            color: Theme.primary
            size: Theme.iconM
        }
        Label {
            objectName: box.objectName + "Text"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: box.text
            wrapMode: Text.Wrap
            color: Theme.onSurface
            font.pixelSize: Theme.fontSmall
        }
    }
}
