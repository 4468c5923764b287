pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One message. The assistant's sit on the left after its avatar, as
// Markdown with a "Copy" action; the user's sit on the right in the primary
// colour, as plain text. A long press copies either. An answer appears a
// few blocks a frame, so that a long one never holds the window up.
Item {
    id: bubble
    property string text
    property var blocks: []
    property bool isUser: false
    // How many of the answer's blocks are laid out so far.
    property int shown: Math.min(blocks.length, bubble.blocksPerStep)
    readonly property int blocksPerStep: 1
    // The pieces carry no colour: links take this one from a style sheet
    // put before each, so a change of look never renders the answer again.
    property color linkColor: Theme.primary
    readonly property string linkStyle: "<style>a { color: " + bubble.linkColor + "; }</style>"
    signal copyRequested()
    signal linkActivated(string link)

    implicitHeight: row.implicitHeight

    readonly property real maxBubbleWidth: width * 0.78

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        spacing: Theme.spacingS
        layoutDirection: bubble.isUser ? Qt.RightToLeft : Qt.LeftToRight

        Rectangle {
            visible: !bubble.isUser
            Layout.alignment: Qt.AlignTop
            implicitWidth: Theme.iconM + Theme.spacingS
            implicitHeight: Theme.iconM + Theme.spacingS
            radius: width / 2
            color: Theme.primary
            AppIcon {
                anchors.centerIn: parent
                name: "robot"
                color: Theme.onPrimary
                size: Theme.iconS
            }
        }

        Rectangle {
            id: body
            objectName: bubble.objectName + "Body"
            Layout.maximumWidth: bubble.maxBubbleWidth
            implicitWidth: content.implicitWidth + 2 * Theme.spacingM
            implicitHeight: content.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusL
            color: bubble.isUser ? Theme.primary : Theme.surfaceContainerHighest

            Accessible.role: Accessible.StaticText
            Accessible.name: (bubble.isUser ? qsTr("You: ") : qsTr("VeskBot: ")) + bubble.text

            // Behind the text: a long press copies, a link still opens.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onPressAndHold: bubble.copyRequested()
            }

            ColumnLayout {
                id: content
                x: Theme.spacingM
                y: Theme.spacingM
                width: body.width - 2 * Theme.spacingM
                spacing: Theme.spacingXs

                Text {
                    objectName: bubble.objectName + "Text"
                    visible: bubble.isUser
                    Layout.fillWidth: true
                    Layout.maximumWidth: bubble.maxBubbleWidth - 2 * Theme.spacingM
                    text: bubble.isUser ? bubble.text : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.onPrimary
                }

                // A plain column of fixed width: adding a block places it
                // below the others without laying out the ones before.
                Column {
                    id: answer
                    visible: !bubble.isUser
                    Layout.preferredWidth: bubble.maxBubbleWidth - 2 * Theme.spacingM
                    Layout.maximumWidth: bubble.maxBubbleWidth - 2 * Theme.spacingM
                    spacing: Theme.spacingXs

                    // One item per piece from the start, each given its text
                    // when its turn comes: with the count shown as its model,
                    // the Repeater would build every piece anew at each step.
                    Repeater {
                        model: bubble.isUser ? 0 : bubble.blocks.length
                        delegate: Text {
                            id: block
                            required property int index
                            objectName: bubble.objectName + "Block_" + index
                            visible: index < bubble.shown
                            width: answer.width
                            text: index < bubble.shown ? bubble.linkStyle + (bubble.blocks[index] || "") : ""
                            textFormat: Text.RichText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.onSurface
                            onLinkActivated: link => bubble.linkActivated(link)

                            HoverHandler {
                                cursorShape: block.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                            }
                        }
                    }
                }

                Timer {
                    interval: 16
                    repeat: true
                    running: bubble.shown < bubble.blocks.length
                    onTriggered: bubble.shown = Math.min(bubble.blocks.length, bubble.shown + bubble.blocksPerStep)
                }

                ToolButton {
                    id: copyButton
                    objectName: bubble.objectName + "Copy"
                    visible: !bubble.isUser
                    Layout.preferredHeight: implicitContentHeight + Theme.spacingS
                    padding: Theme.spacingXs
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Copy message")
                    Accessible.onPressAction: bubble.copyRequested()
                    onClicked: bubble.copyRequested()
                    Keys.onReturnPressed: bubble.copyRequested()
                    Keys.onEnterPressed: bubble.copyRequested()
                    contentItem: RowLayout {
                        spacing: Theme.spacingXs
                        AppIcon {
                            name: "copy"
                            color: Theme.onSurfaceVariant
                            size: Theme.iconS
                        }
                        Label {
                            text: qsTr("Copy")
                            font.pixelSize: Theme.fontCaption
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }

        Item { Layout.fillWidth: true }
    }
}
