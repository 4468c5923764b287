import QtQuick
import QtQuick.Controls

// A sheet built the first time it is opened, then kept: a screen is up sooner
// when the sheets it may show wait until they are asked for. It covers the
// screen it is declared in, which the sheet sizes itself by.
Loader {
    anchors.fill: parent
    active: false

    // What it loads is a Popup (a sheet or a dialog).
    readonly property Popup sheet: item as Popup

    function open() {
        active = true
        sheet.open()
    }

    function close() {
        if (sheet)
            sheet.close()
    }
}
