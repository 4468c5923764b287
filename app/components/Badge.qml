import QtQuick
import QtQuick.Controls
import VeskVPN

// A word or two on a tinted pill: a plan, a grade, a cipher. It takes its size
// from its text, so it can sit in a card's content without an id to measure.
Rectangle {
    id: badge
    property alias text: label.text
    property alias textColor: label.color
    // The label's own name, for tests that read what it says.
    property alias textObjectName: label.objectName
    property int fontWeight: Font.DemiBold
    property real horizontalPadding: Theme.spacingM / 2

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + Theme.spacingXs
    radius: height / 2

    Label {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        font.pixelSize: Theme.fontCaption
        font.weight: badge.fontWeight
    }
}
