import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One plan: its name, length and devices, and its price. The plan put
// forward has a primary border and a "POPULAR" badge.
Rectangle {
    id: card
    property string name
    property string durationLine
    property string price
    property bool highlighted: false

    implicitHeight: row.implicitHeight + 2 * Theme.spacingL
    radius: Theme.radiusM
    color: Theme.cardColor
    border.color: highlighted ? Theme.primary : Theme.divider
    border.width: highlighted ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: name + ", " + durationLine + ", " + price + (highlighted ? ", " + qsTr("POPULAR") : "")

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        spacing: Theme.spacingM

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                Label {
                    objectName: card.objectName + "Name"
                    textFormat: Text.PlainText
                    Layout.fillWidth: !card.highlighted
                    Layout.maximumWidth: card.width / 2
                    text: card.name
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Label {
                    objectName: card.objectName + "Badge"
                    textFormat: Text.PlainText
                    visible: card.highlighted
                    text: qsTr("POPULAR")
                    leftPadding: Theme.spacingS
                    rightPadding: Theme.spacingS
                    topPadding: Theme.spacingXs / 2
                    bottomPadding: Theme.spacingXs / 2
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Bold
                    color: Theme.onPrimary
                    background: Rectangle {
                        radius: Theme.radiusS
                        color: Theme.primary
                    }
                }
                Item { Layout.fillWidth: card.highlighted }
            }
            Label {
                objectName: card.objectName + "Duration"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.durationLine
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.onSurfaceVariant
            }
        }
        Label {
            objectName: card.objectName + "Price"
            textFormat: Text.PlainText
            Layout.maximumWidth: card.width / 2
            text: card.price
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitle
            font.weight: Font.Bold
            color: Theme.onSurface
        }
    }
}
