import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VeskVPN

// After a capped free session ended: go on for free, or upgrade. The sheet
// only reports the choice; the home shell closes it and acts.
BottomSheet {
    id: sheet
    objectName: "sessionContinueSheet"
    title: qsTr("Free session's up")

    // "premium" or "continueFree".
    signal chosen(string choice)

    Label {
        objectName: "sessionContinueTitle"
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Free session's up")
        color: Theme.onSurface
        font.pixelSize: Theme.fontHeadline
        font.weight: Font.Bold
    }

    Label {
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: qsTr("Keep going free, or upgrade for unlimited time and no caps.")
        color: Theme.onSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    PrimaryButton {
        objectName: "goPremiumButton"
        width: parent.width
        text: qsTr("Go Premium")
        onClicked: sheet.chosen("premium")
    }

    Button {
        objectName: "continueFreeButton"
        width: parent.width
        flat: true
        text: qsTr("Continue free")
        // Material would set the label in capitals.
        font.capitalization: Font.MixedCase
        Material.foreground: Theme.primary
        Accessible.onPressAction: sheet.chosen("continueFree")
        onClicked: sheet.chosen("continueFree")
    }
}
