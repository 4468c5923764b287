import QtQuick
import QtQuick.Controls
import VeskVPN

// The brand: the initial on a rounded primary tile, and the name.
Row {
    spacing: Theme.spacingS

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconM + Theme.spacingS
        height: width
        radius: Theme.radiusS
        color: Theme.primary

        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("V", "the brand's initial")
            // The name beside it says it; a reader would spell out "V".
            Accessible.ignored: true
            color: Theme.onPrimary
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.Bold
        }
    }

    Label {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Vesk VPN")
        font.pixelSize: Theme.fontTitle
        font.weight: Font.Bold
        color: Theme.onSurface
    }
}
