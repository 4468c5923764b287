import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The server the button connects to: flag, place, grade, code line and the
// favourite star; "Select Server" while there is none. A tap opens the list.
ElevatedCardButton {
    id: card
    // A Server; null or undefined (the view type's empty QVariant) for the
    // empty form.
    property var server: null
    readonly property bool hasServer: !!server
    property string codeLine
    property string grade
    property color gradeColor
    property bool favourite: false
    signal openRequested
    signal favouriteToggled

    objectName: "serverCard"
    padding: Theme.spacingM
    activeFocusOnTab: true
    Accessible.name: server ? server.countryName + ", " + server.city : qsTr("Select Server")
    Accessible.onPressAction: openRequested()
    Keys.onReturnPressed: openRequested()
    Keys.onEnterPressed: openRequested()
    Keys.onSpacePressed: openRequested()

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.openRequested()
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM

        Rectangle {
            implicitWidth: Theme.controlHeight
            implicitHeight: Theme.controlHeight
            radius: Theme.radiusM
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: card.hasServer
                text: card.server ? card.server.flag : ""
                // The country is named beside it.
                Accessible.ignored: true
                font.pixelSize: Theme.fontHeadline
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !card.hasServer
                name: "globe"
                color: Theme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            visible: card.hasServer

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                Label {
                    objectName: "serverCardTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.server ? card.server.countryName + ", " + card.server.city : ""
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.DemiBold
                    color: Theme.onSurface
                }
                Badge {
                    color: Qt.rgba(card.gradeColor.r, card.gradeColor.g, card.gradeColor.b, 0.15)
                    text: card.grade
                    textColor: card.gradeColor
                }
            }
            Label {
                objectName: "serverCardCodeLine"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.codeLine
                elide: Text.ElideRight
                font.family: "monospace"
                font.pixelSize: Theme.fontCaption
                color: Theme.onSurfaceVariant
            }
        }

        Label {
            objectName: "serverCardEmpty"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: !card.hasServer
            text: qsTr("Select Server")
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }

        IconButton {
            objectName: "serverCardFavourite"
            visible: card.hasServer
            iconName: card.favourite ? "star_filled" : "star"
            iconColor: card.favourite ? Theme.premium : Theme.onSurfaceVariant
            toolTip: card.favourite ? qsTr("Remove favourite") : qsTr("Add favourite")
            onClicked: card.favouriteToggled()
        }

        AppIcon {
            name: "chevron_right"
            color: Theme.onSurfaceVariant
            size: Theme.iconS + Theme.spacingXs
        }
    }
}
