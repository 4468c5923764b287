import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The error box of the token screens and the device dialog: an error icon
// and the text, in the error colour on a light wash of it.
Rectangle {
    id: box
    property string text

    visible: text.length > 0
    implicitHeight: row.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusS
    color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1)
    border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingS
        AppIcon {
            Layout.alignment: Qt.AlignTop
            name: "error"
            color: Theme.error
            size: Theme.iconS
        }
        Label {
            objectName: box.objectName + "Text"
            Layout.fillWidth: true
            text: box.text
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: Theme.fontSmall
        }
    }
}
