import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The connect page, the first tab of the home shell: header, status, the
// connect button with the time connected, the server card, the place of the
// compact statistics row and the connection details.
Item {
    id: page
    objectName: "vpnHomePage"
    property var params: ({})
    // The home shell opens its drawer.
    signal menuRequested

    // Item.visible stays true while the window is hidden or minimised; the
    // button's animations stop then.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized

    // First: it also installs the button's images.
    ConnectPageController {
        id: controller
        objectName: "connectPageController"
    }
    // After the first frame, once per page.
    // Qt 6.4's linter types Qt.callLater as a plain property, not a method.
    Component.onCompleted: Qt.callLater(controller.initializeServer) // qmllint disable type

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        anchors.bottomMargin: Theme.spacingL
        spacing: Theme.spacingM

        HomeHeader {
            Layout.fillWidth: true
            premium: controller.premium
            onMenuRequested: page.menuRequested()
            onCrownTapped: controller.crownTap()
        }

        ConnectionStatusBadge {
            objectName: "connectionStatusBadge"
            Layout.alignment: Qt.AlignHCenter
            text: controller.badgeText
            tint: controller.stateColor
        }

        // Why the network is closed, and the way out besides connecting
        // again with the button.
        ColumnLayout {
            objectName: "connectionBlock"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            visible: controller.blocked
            spacing: Theme.spacingXs

            Label {
                objectName: "connectionBlockReason"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: controller.blockReason
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.stateBlocked
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: qsTr("The kill switch keeps your internet blocked. Connect again, or disconnect to unblock it.")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
            LinkButton {
                objectName: "unblockButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Disconnect")
                onClicked: controller.unblock()
            }
        }

        // The button and the timer, centred and scaled down to fit.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                id: centre
                anchors.centerIn: parent
                spacing: Theme.spacingM
                scale: Math.min(1, parent.height / implicitHeight, parent.width / implicitWidth)

                ConnectionButton {
                    id: connectButton
                    objectName: "connectButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    connectionState: controller.state
                    stateColor: controller.stateColor
                    shown: page.shown
                    onActivated: controller.handleConnect()
                }
                ConnectionTimer {
                    objectName: "connectionTimer"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: controller.state === "connected"
                    elapsed: controller.elapsedText
                    remaining: controller.remainingText
                }
            }
        }

        ServerCard {
            Layout.fillWidth: true
            server: controller.server
            codeLine: controller.serverCodeLine
            grade: controller.serverGrade
            gradeColor: controller.serverGradeColor
            favourite: controller.serverFavourite
            onOpenRequested: controller.openServers()
            onFavouriteToggled: controller.toggleFavourite()
        }

        CompactStatsRow {
            Layout.fillWidth: true
        }

        ConnectionDetailsButton {
            Layout.fillWidth: true
            onClicked: detailsSheet.open()
        }
    }

    LazySheet {
        id: detailsSheet
        sourceComponent: ConnectionDetailsSheet {}
    }
}
