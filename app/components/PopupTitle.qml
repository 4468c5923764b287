import QtQuick
import QtQuick.Templates as T

// The name screen readers announce when `popup` opens ("Log out?", "DNS
// Servers"), set on the popup's own item, which they read as a dialog.
// Quick Controls leave it unnamed, the title of a Dialog included.
Binding {
    required property T.Popup popup
    target: popup.contentItem && popup.contentItem.parent ? popup.contentItem.parent.Accessible : null
    property: "name"
}
