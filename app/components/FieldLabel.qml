import QtQuick
import QtQuick.Controls
import VeskVPN

// The label above a form field.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSmall
    font.weight: Font.DemiBold
    color: Theme.onSurface
}
