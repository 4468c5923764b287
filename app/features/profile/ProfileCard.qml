import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// Avatar, name (with "PRO" for premium) and one line: the contact for
// premium, the free session's state otherwise.
ElevatedCard {
    id: card
    property string name
    property string email
    property string phone
    property string plan
    property string statusLine
    property bool live: false
    readonly property bool premium: plan.toLowerCase() === "premium"
    readonly property string line: premium ? (email || phone) : statusLine
    readonly property bool liveLine: !premium && live

    Accessible.role: Accessible.StaticText
    Accessible.name: name + ", " + line

    contentItem: RowLayout {
        spacing: Theme.spacingM
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Theme.iconL
            Layout.preferredHeight: Theme.iconL
            radius: width / 2
            readonly property color tone: card.premium ? Theme.primary : Theme.onSurfaceVariant
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
            Label {
                objectName: "profileAvatarLetter"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: card.name.length > 0 ? card.name.charAt(0).toUpperCase() : qsTr("U")
                // The name beside it says it.
                Accessible.ignored: true
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
                color: parent.tone
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                Label {
                    objectName: "profileCardName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.name
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Badge {
                    objectName: "profileProBadge"
                    visible: card.premium
                    horizontalPadding: Theme.spacingS
                    radius: Theme.radiusS
                    color: Theme.primary
                    text: qsTr("PRO")
                    textColor: Theme.onPrimary
                    fontWeight: Font.Bold
                }
            }
            RowLayout {
                visible: card.line.length > 0
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                AppIcon {
                    objectName: "profileLiveIcon"
                    visible: card.liveLine
                    name: "timer"
                    color: Theme.primary
                    size: Theme.iconS
                }
                Label {
                    objectName: "profileCardLine"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.line
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSmall
                    font.weight: card.liveLine ? Font.DemiBold : Font.Normal
                    color: card.liveLine ? Theme.primary : Theme.onSurfaceVariant
                }
            }
        }
    }
}
