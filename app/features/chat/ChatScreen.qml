import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A conversation with VeskBot, the assistant. It lives as long as this
// screen: leaving forgets it.
Item {
    id: screen
    objectName: "chatScreen"
    property var params: ({})

    ChatView {
        id: chat
        // Qt 6.4's linter types Qt.callLater as a plain property, not a method.
        onScrollToEnd: Qt.callLater(screen.scrollToEnd) // qmllint disable type
        onCopied: copiedNotice.show()
    }

    // Ready to type as soon as the screen opens.
    Component.onCompleted: {
        linkColor = Theme.primary
        input.forceActiveFocus()
    }

    // The colour of links in the answers: the theme's, taken once a switch
    // of look has settled. Following each step of its blend would lay out
    // every answer on show again a dozen times.
    property color linkColor
    Connections {
        target: Theme
        function onColorsChanged() { linkSettle.restart() }
    }
    Timer {
        id: linkSettle
        interval: 100
        onTriggered: screen.linkColor = Theme.primary
    }

    // Screen readers speak a notification when it comes into view: each
    // answer of the assistant (a failure's message too) comes into view for
    // a moment as it arrives, so that it is heard while the user stays in
    // the message field.
    Item {
        id: answerAnnouncement
        objectName: "chatAnswerAnnouncement"
        visible: false
        Accessible.role: Accessible.Notification

        Timer {
            id: answerQuiet
            interval: 2000
            onTriggered: answerAnnouncement.visible = false
        }
    }
    Connections {
        target: chat
        function onWaitingChanged() {
            if (!chat.waiting)
                Qt.callLater(screen.announceAnswer) // qmllint disable type
        }
    }
    function announceAnswer() {
        list.forceLayout()
        const answer = list.itemAtIndex(chat.count - 1) as ChatBubble
        if (!answer || answer.isUser)
            return
        answerAnnouncement.Accessible.name = qsTr("VeskBot: ") + answer.text
        answerAnnouncement.visible = false
        answerAnnouncement.visible = true
        answerQuiet.restart()
    }

    function sendInput() {
        if (chat.send(input.text))
            input.clear()
    }

    function sendSuggestion(text) {
        input.text = text
        sendInput()
    }

    // True from a change of the conversation until the user scrolls: the
    // list keeps to its end while an answer's blocks appear.
    property bool following: false

    // After the list has been laid out: to its end in 300 ms, easing out.
    function scrollToEnd() {
        following = true
        list.forceLayout()
        const end = Math.max(list.originY - list.topMargin,
                             list.originY + list.contentHeight + list.bottomMargin - list.height)
        scroll.stop()
        scroll.from = list.contentY
        scroll.to = end
        scroll.start()
    }

    // While an answer grows: a running scroll starts again towards the new
    // end (a running animation keeps the target it started with), or the
    // list stays at it.
    function keepToEnd() {
        const end = Math.max(list.originY - list.topMargin,
                             list.originY + list.contentHeight + list.bottomMargin - list.height)
        if (!scroll.running) {
            list.contentY = end
            return
        }
        scroll.stop()
        scroll.from = list.contentY
        scroll.to = end
        scroll.start()
    }

    NumberAnimation {
        id: scroll
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
        // Bubbles may have settled to another height meanwhile.
        onFinished: {
            list.returnToBounds()
            if (!list.atYEnd)
                list.positionViewAtEnd()
        }
    }

    component Avatar: Rectangle {
        implicitWidth: Theme.iconM + Theme.spacingM
        implicitHeight: implicitWidth
        radius: width / 2
        color: Theme.primary
        AppIcon {
            anchors.centerIn: parent
            name: "robot"
            color: Theme.onPrimary
            size: Theme.iconM
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: back, the avatar, the assistant's name.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingM
            Layout.leftMargin: Theme.spacingXs
            Layout.rightMargin: Theme.spacingL
            spacing: Theme.spacingS

            IconButton {
                objectName: "chatBackButton"
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }
            Avatar { }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "chatTitle"
                    text: qsTr("VeskBot")
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.DemiBold
                    color: Theme.onSurface
                }
                Label {
                    text: qsTr("AI Assistant")
                    font.pixelSize: Theme.fontCaption
                    color: Theme.onSurfaceVariant
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        ListView {
            id: list
            objectName: "chatList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacingM
            topMargin: Theme.spacingL
            bottomMargin: Theme.spacingL
            boundsBehavior: Flickable.StopAtBounds
            model: chat.model
            // Bubbles are not kept for reuse: each keeps its own rich text.
            reuseItems: false
            ScrollBar.vertical: ScrollBar { }
            onMovementStarted: screen.following = false
            onContentHeightChanged: if (screen.following) Qt.callLater(screen.keepToEnd) // qmllint disable type

            // The delegate and the footer act on the conversation by its id.
            // Qt 6.4's linter sees an enclosing id in a component only under
            // "pragma ComponentBehavior: Bound", which this Qt cannot give a
            // list with a footer (the footer would not be built).
            delegate: ChatBubble {
                id: message
                required property int index
                required text
                required blocks
                required isUser
                objectName: "chatMessage_" + index
                linkColor: screen.linkColor // qmllint disable unqualified
                width: ListView.view.width
                onCopyRequested: chat.copy(message.index) // qmllint disable unqualified
                onLinkActivated: link => chat.openLink(link) // qmllint disable unqualified
            }

            footer: Item {
                width: ListView.view.width
                height: chat.waiting ? typing.implicitHeight + Theme.spacingM : 0 // qmllint disable unqualified
                TypingIndicator {
                    id: typing
                    objectName: "chatTypingIndicator"
                    visible: chat.waiting // qmllint disable unqualified
                    x: Theme.spacingL
                    y: Theme.spacingM
                }
            }
        }

        // Suggestions while the conversation has just begun.
        Flow {
            objectName: "chatSuggestions"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingS
            visible: chat.showSuggestions
            spacing: Theme.spacingS

            Repeater {
                model: [
                    { "name": "chatSuggestionConnect", "text": qsTr("How do I connect?") },
                    { "name": "chatSuggestionServer", "text": qsTr("Best server for me?") },
                    { "name": "chatSuggestionSlow", "text": qsTr("Why is it slow?") },
                    { "name": "chatSuggestionPrivacy", "text": qsTr("Privacy tips") }
                ]
                // The screen is reached by its id, as in the list above.
                delegate: SuggestionChip {
                    required property var modelData
                    objectName: modelData.name
                    text: modelData.text
                    onClicked: screen.sendSuggestion(modelData.text) // qmllint disable unqualified
                }
            }
        }

        // The input and the send button.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingL
            spacing: Theme.spacingS

            AppTextField {
                id: input
                objectName: "chatInput"
                Layout.fillWidth: true
                placeholderText: qsTr("Type a message...")
                maximumLength: chat.maxQuestionLength
                activeFocusOnTab: true
                focus: true
                Accessible.name: qsTr("Type a message")
                onAccepted: screen.sendInput()
            }

            RoundButton {
                id: sendButton
                objectName: "chatSendButton"
                implicitWidth: Theme.controlHeight
                implicitHeight: Theme.controlHeight
                activeFocusOnTab: true
                Accessible.name: qsTr("Send")
                Accessible.onPressAction: screen.sendInput()
                onClicked: screen.sendInput()
                Keys.onReturnPressed: screen.sendInput()
                Keys.onEnterPressed: screen.sendInput()
                ToolTip.visible: hovered || visualFocus
                ToolTip.delay: 400
                ToolTip.text: qsTr("Send")
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        name: "send"
                        color: Theme.onPrimary
                        size: Theme.iconM
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.primary
                    opacity: chat.waiting ? 0.4 : (sendButton.down ? 0.8 : 1)
                    border.width: sendButton.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
                    border.color: Theme.onSurface
                }
            }
        }
    }

    // "Copied to clipboard", for a second.
    Label {
        id: copiedNotice
        objectName: "chatCopiedNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.controlHeight * 2
        visible: false
        text: qsTr("Copied to clipboard")
        padding: Theme.spacingM
        font.pixelSize: Theme.fontSmall
        color: Theme.surface
        background: Rectangle {
            radius: Theme.radiusM
            color: Theme.onSurface
        }
        function show() {
            visible = true
            hideTimer.restart()
        }
        Timer {
            id: hideTimer
            interval: 1000
            onTriggered: copiedNotice.visible = false
        }
    }
}
