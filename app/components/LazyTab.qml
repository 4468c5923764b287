import QtQuick

// A tab that is built the first time it is shown and then kept, with its
// scroll position and start-up work, for as long as its shell lives.
Loader {
    property int index
    property int current
    active: false
    onCurrentChanged: if (current === index) active = true
    Component.onCompleted: if (current === index) active = true
}
