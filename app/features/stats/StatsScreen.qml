import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The current session: time up, server, load, address and the latency
// samples; the upgrade promotion or the throughput card below.
Item {
    id: screen
    objectName: "statsScreen"
    property var params: ({})
    property bool embedded: true

    SessionStatsView {
        id: session
    }
    StatsScreenView {
        id: details
    }

    component StatRow: RowLayout {
        id: statRow
        property string label
        property string value
        property bool monospaced: false
        Layout.fillWidth: true
        spacing: Theme.spacingM
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        Label {
            textFormat: Text.PlainText
            text: statRow.label
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: statRow.objectName + "Value"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: statRow.value
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            font.family: statRow.monospaced ? "monospace" : Theme.fontFamily
            color: Theme.onSurface
        }
    }

    component MetricCard: ElevatedCard {
        id: metric
        property string icon
        property string label
        property string value
        property bool active: false
        padding: Theme.spacingM
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        contentItem: ColumnLayout {
            spacing: Theme.spacingXs
            AppIcon {
                name: metric.icon
                color: metric.active ? Theme.primary : Theme.onSurfaceVariant
                size: Theme.iconM
            }
            Label {
                objectName: metric.objectName + "Value"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: metric.value
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Bold
                color: metric.active ? Theme.onSurface : Theme.onSurfaceVariant
            }
            Label {
                textFormat: Text.PlainText
                text: metric.label
                font.pixelSize: Theme.fontCaption
                color: Theme.onSurfaceVariant
            }
        }
    }

    component SummaryItem: ColumnLayout {
        id: summary
        property string label
        property string value: qsTr("—")
        spacing: Theme.spacingXs
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: summary.label
            font.pixelSize: Theme.fontCaption
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: summary.objectName + "Value"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: summary.value
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            font.family: "monospace"
            color: Theme.onSurface
        }
    }

    FocusFlickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spacingL
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            x: Theme.spacingL
            y: Theme.spacingL
            width: flick.width - 2 * Theme.spacingL
            spacing: Theme.spacingL

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "statsTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: qsTr("Statistics")
                    font.pixelSize: Theme.fontHeadline
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                ConnectionStatusBadge {
                    objectName: "statsStatusBadge"
                    text: session.badgeText
                    tint: session.stateColor
                }
            }

            ElevatedCard {
                objectName: "statsBlockCard"
                Layout.fillWidth: true
                visible: session.blocked
                contentItem: ColumnLayout {
                    spacing: Theme.spacingS
                    Label {
                        objectName: "statsBlockReason"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: session.blockReason
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.stateBlocked
                    }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: qsTr("The kill switch keeps your internet blocked until you connect again or disconnect.")
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSmall
                        color: Theme.onSurfaceVariant
                    }
                    RowLayout {
                        spacing: Theme.spacingM
                        LinkButton {
                            objectName: "statsConnectAgain"
                            text: qsTr("Connect again")
                            onClicked: session.connectAgain()
                        }
                        LinkButton {
                            objectName: "statsUnblock"
                            text: qsTr("Disconnect")
                            onClicked: session.unblock()
                        }
                    }
                }
            }

            ElevatedCard {
                objectName: "statsSessionCard"
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: Theme.spacingM
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Current Session")
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.onSurfaceVariant
                    }
                    Label {
                        objectName: "statsSessionTimer"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: session.connected ? session.elapsed : qsTr("--:--:--")
                        font.family: "monospace"
                        font.pixelSize: Theme.fontDisplay
                        font.weight: Font.Bold
                        font.letterSpacing: 2
                        color: session.connected ? Theme.onSurface : Theme.onSurfaceVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Session time") + " " + text
                    }
                    StatRow {
                        objectName: "statsServerRow"
                        label: qsTr("Server")
                        value: details.serverName
                    }
                    StatRow {
                        objectName: "statsLoadRow"
                        label: qsTr("Server Load")
                        value: details.serverLoad
                    }
                    StatRow {
                        objectName: "statsAddressRow"
                        label: qsTr("IP Address")
                        value: details.serverAddress
                        monospaced: true
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingM
                MetricCard {
                    objectName: "statsDownloadCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "download"
                    label: qsTr("Download")
                    value: qsTr("—")
                }
                MetricCard {
                    objectName: "statsUploadCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "upload"
                    label: qsTr("Upload")
                    value: qsTr("—")
                }
                MetricCard {
                    objectName: "statsPingCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "speed"
                    label: qsTr("Ping")
                    value: session.pingLabel
                    active: session.pingActive
                }
            }

            // The adaptive section: the promotion for free users when the
            // remote configuration places it, else the throughput card.
            UpgradePromoCard {
                objectName: "statsUpgradePromo"
                Layout.fillWidth: true
                visible: details.showUpgradePromo
                onLearnMore: details.openRegisterPage()
            }

            ElevatedCard {
                objectName: "statsSparklineCard"
                Layout.fillWidth: true
                visible: !details.showUpgradePromo
                contentItem: ColumnLayout {
                    spacing: Theme.spacingM
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Throughput")
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                        color: Theme.onSurface
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacingL
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Label {
                                textFormat: Text.PlainText
                                text: qsTr("Download")
                                font.pixelSize: Theme.fontCaption
                                color: Theme.onSurfaceVariant
                            }
                            Sparkline {
                                Layout.fillWidth: true
                                values: details.downloadHistory
                                color: Theme.sparklineDownload
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Label {
                                textFormat: Text.PlainText
                                text: qsTr("Upload")
                                font.pixelSize: Theme.fontCaption
                                color: Theme.onSurfaceVariant
                            }
                            Sparkline {
                                Layout.fillWidth: true
                                values: details.uploadHistory
                                color: Theme.sparklineUpload
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        SummaryItem {
                            objectName: "statsDuration"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: qsTr("Duration")
                            value: session.connected ? session.elapsed : qsTr("—")
                        }
                        SummaryItem {
                            objectName: "statsDataUsed"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: qsTr("Data used")
                        }
                    }
                }
            }
        }
    }
}
