import QtQuick

// A sheet built the first time it is opened, then kept: a screen is up sooner
// when the sheets it may show wait until they are asked for. It covers the
// screen it is declared in, which the sheet sizes itself by.
Loader {
    anchors.fill: parent
    active: false

    function open() {
        active = true
        item.open()
    }

    function close() {
        if (item)
            item.close()
    }
}
