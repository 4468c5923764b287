import QtQuick
import QtQuick.Templates as T

// A sheet built the first time it is opened, then kept: a screen is up sooner
// when the sheets it may show wait until they are asked for. It covers the
// screen it is declared in, which the sheet sizes itself by.
Loader {
    anchors.fill: parent
    active: false

    // What it loads: a sheet or a dialog. The template type, because the
    // style's Popup is a type of its own that a Drawer does not derive from.
    readonly property T.Popup sheet: item as T.Popup

    function open() {
        active = true
        sheet.open()
    }

    function close() {
        if (sheet)
            sheet.close()
    }
}
