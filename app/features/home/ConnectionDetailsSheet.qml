import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The advanced controls as a bottom sheet: opens at 62 % of the window and
// is dragged by its handle between 40 % and 92 %; its content scrolls.
Popup {
    id: sheet
    objectName: "connectionDetailsSheet"
    property real share: 0.62

    ConnectionDetailsController {
        id: details
    }

    parent: Overlay.overlay
    modal: true
    dim: false
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    height: parent ? parent.height * share : 0
    x: 0
    y: parent ? parent.height - height : 0
    onAboutToShow: share = 0.62

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusXl
        border.color: Theme.outline
        // Square corners at the bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        // The grab handle; dragging it resizes the sheet.
        Item {
            objectName: "connectionDetailsHandle"
            Layout.fillWidth: true
            implicitHeight: Theme.spacingXl
            Rectangle {
                anchors.centerIn: parent
                width: Theme.spacingXxl + Theme.spacingS
                height: Theme.spacingXs
                radius: height / 2
                color: Theme.outline
            }
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startShare
                onActiveChanged: if (active) startShare = sheet.share
                onTranslationChanged: {
                    const next = startShare - translation.y / sheet.parent.height
                    sheet.share = Math.max(0.4, Math.min(0.92, next))
                }
            }
        }

        FocusFlickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The column below is the content's only child.
            contentHeight: contentItem.childrenRect.height + Theme.spacingXl
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingM

                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Advanced Connection Features")
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.topMargin: -Theme.spacingS
                    text: qsTr("Your tunnel protocol and security controls")
                    font.pixelSize: Theme.fontSmall
                    color: Theme.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.topMargin: Theme.spacingS
                    text: qsTr("VPN Tech")
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                ProtocolCard {
                    Layout.fillWidth: true
                    onClicked: {
                        sheet.close()
                        details.openSettings()
                    }
                }
                TunnelAddresses {
                    Layout.fillWidth: true
                    networkIp: details.networkIp
                    dns: details.dns
                    publicIp: details.publicIp
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: qsTr("More protocols (OpenVPN & more) coming soon.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.onSurfaceVariant
                }
                SecurityToggleRow {
                    Layout.fillWidth: true
                    killSwitch: details.killSwitch
                    autoConnect: details.autoConnect
                    onKillSwitchRequested: value => details.setKillSwitch(value)
                    onAutoConnectRequested: value => details.setAutoConnect(value)
                    onUpgradeRequested: details.openUpgrade()
                }
                QuickConnectRow {
                    Layout.fillWidth: true
                    chips: details.chips
                    onChipTapped: serverId => details.chipTap(serverId)
                    onSeeAllRequested: {
                        sheet.close()
                        details.openServers()
                    }
                }
            }
        }
    }

    PopupTitle {
        popup: sheet
        value: qsTr("Advanced Connection Features")
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: sheet
    }
}
