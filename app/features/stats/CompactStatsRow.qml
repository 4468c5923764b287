import QtQuick
import QtQuick.Layouts
import VeskVPN

// The connect page's one-card summary: down, up, data (no source on this
// platform) and the ping of the latest sample.
ElevatedCard {
    id: row
    objectName: "compactStatsRow"
    padding: Theme.spacingM

    SessionStatsView {
        id: stats
    }

    contentItem: RowLayout {
        spacing: Theme.spacingS
        CompactStat {
            objectName: "compactStatDown"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            icon: "download"
            label: qsTr("Down")
            value: qsTr("—")
        }
        CompactStat {
            objectName: "compactStatUp"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            icon: "upload"
            label: qsTr("Up")
            value: qsTr("—")
        }
        CompactStat {
            objectName: "compactStatData"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            icon: "data_usage"
            label: qsTr("Data")
            value: qsTr("—")
        }
        CompactStat {
            objectName: "compactStatPing"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            icon: "speed"
            label: qsTr("Ping")
            value: stats.pingLabel
            active: stats.pingActive
        }
    }
}
