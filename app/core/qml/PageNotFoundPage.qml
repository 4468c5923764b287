import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// What a path with no screen shows; its one button goes home.
Item {
    id: page
    objectName: "pageNotFoundPage"
    property var params: ({})

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width * 0.8
        spacing: Theme.spacingM

        Label {
            objectName: "pageNotFoundTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Page Not Found")
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.onSurface
        }

        Label {
            objectName: "pageNotFoundPath"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            text: qsTr("Nothing is shown at %1.").arg(Router.location)
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }

        PrimaryButton {
            objectName: "pageNotFoundHomeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingM
            text: qsTr("Go to home page")
            onClicked: Router.go("/")
        }
    }
}
