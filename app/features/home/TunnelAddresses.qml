import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The tunnel's addresses while they are known: its own address, the DNS
// servers in use and the public address seen through it.
GridLayout {
    id: grid
    property string networkIp
    property string dns
    property string publicIp

    visible: networkIp.length > 0 || dns.length > 0 || publicIp.length > 0
    columns: 2
    columnSpacing: Theme.spacingM
    rowSpacing: Theme.spacingXs

    Label { textFormat: Text.PlainText; text: qsTr("Tunnel address"); color: Theme.onSurfaceVariant; font.pixelSize: Theme.fontSmall; visible: grid.networkIp.length > 0 }
    Label { textFormat: Text.PlainText; objectName: "detailsNetworkIp"; Layout.fillWidth: true; text: grid.networkIp; elide: Text.ElideRight; font.family: "monospace"; font.pixelSize: Theme.fontSmall; color: Theme.onSurface; visible: grid.networkIp.length > 0 }
    Label { textFormat: Text.PlainText; text: qsTr("DNS"); color: Theme.onSurfaceVariant; font.pixelSize: Theme.fontSmall; visible: grid.dns.length > 0 }
    Label { textFormat: Text.PlainText; objectName: "detailsDns"; Layout.fillWidth: true; text: grid.dns; elide: Text.ElideRight; font.family: "monospace"; font.pixelSize: Theme.fontSmall; color: Theme.onSurface; visible: grid.dns.length > 0 }
    Label { textFormat: Text.PlainText; text: qsTr("Public IP"); color: Theme.onSurfaceVariant; font.pixelSize: Theme.fontSmall; visible: grid.publicIp.length > 0 }
    Label { textFormat: Text.PlainText; objectName: "detailsPublicIp"; Layout.fillWidth: true; text: grid.publicIp; elide: Text.ElideRight; font.family: "monospace"; font.pixelSize: Theme.fontSmall; color: Theme.onSurface; visible: grid.publicIp.length > 0 }
}
