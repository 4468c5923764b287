import QtQuick
import QtQuick.Controls
import VeskVPN

// The check a form field failed, under the field; hidden while empty.
Label {
    textFormat: Text.PlainText
    visible: text.length > 0
    wrapMode: Text.Wrap
    color: Theme.error
    font.pixelSize: Theme.fontCaption
    leftPadding: Theme.spacingS
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
