import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The product's mark, name and version, and the two legal pages.
Item {
    id: screen
    objectName: "aboutScreen"
    property var params: ({})

    AboutView {
        id: view
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingS
            IconButton {
                objectName: "aboutBackButton"
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }
            Label {
                objectName: "aboutTitle"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("About")
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingXxl
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            spacing: Theme.spacingM

            Rectangle {
                objectName: "aboutMark"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: Theme.brandTile * 3 / 4
                implicitHeight: Theme.brandTile * 3 / 4
                radius: Theme.radiusL
                color: Theme.primary
                Label {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: qsTr("V")
                    // The name below says it; a reader would spell out "V".
                    Accessible.ignored: true
                    font.pixelSize: Theme.fontBrand * 3 / 4
                    font.weight: Font.Bold
                    color: Theme.onPrimary
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Vesk VPN")
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            Label {
                objectName: "aboutVersion"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Version %1").arg(view.version)
                font.pixelSize: Theme.fontBody
                color: Theme.onSurfaceVariant
            }

            SettingsSection {
                Layout.topMargin: Theme.spacingXl
                SettingsRow {
                    objectName: "aboutPrivacyRow"
                    interactive: true
                    trailing: "external"
                    iconName: "lock"
                    title: qsTr("Privacy Policy")
                    onActivated: view.openPrivacy()
                }
                SettingsRow {
                    objectName: "aboutTermsRow"
                    interactive: true
                    trailing: "external"
                    iconName: "info"
                    title: qsTr("Terms of Service")
                    onActivated: view.openTerms()
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
