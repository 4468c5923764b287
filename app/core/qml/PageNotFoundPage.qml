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
        spacing: 12

        Label {
            objectName: "pageNotFoundTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Page Not Found")
            font.pixelSize: 22
            font.weight: Font.Bold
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
            opacity: 0.7
        }

        Button {
            objectName: "pageNotFoundHomeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: qsTr("Go to home page")
            highlighted: true
            onClicked: Router.go("/")
            Accessible.onPressAction: Router.go("/")
        }
    }
}
