import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The server list: search, a favourites section, one section per country.
// As a home tab (`embedded`) a pick goes to the connect tab; as the route
// "/servers" it goes back to the previous screen.
Item {
    id: screen
    objectName: "serversScreen"
    property var params: ({})
    property bool embedded: !(params && params.embedded === false)

    ServersView {
        id: view
        embedded: screen.embedded
        query: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar: back (standalone only), the centred title.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingS

            IconButton {
                id: backButton
                objectName: "serversBackButton"
                visible: !screen.embedded
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }

            Label {
                objectName: "serversTitle"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("Select Server")
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }

        AppTextField {
            id: searchField
            objectName: "serversSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingS
            leftPadding: Theme.spacingL + Theme.iconM + Theme.spacingS
            rightPadding: clearButton.visible ? clearButton.width + Theme.spacingS : Theme.spacingL
            topPadding: Theme.spacingM
            placeholderText: qsTr("Search country or city…")
            activeFocusOnTab: true
            Accessible.name: qsTr("Search country or city")
            Keys.onDownPressed: if (list.count > 0) list.forceActiveFocus()

            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                color: Theme.onSurfaceVariant
                size: Theme.iconM
            }

            IconButton {
                id: clearButton
                objectName: "serversClearSearchButton"
                visible: view.hasQuery
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconSize: Theme.iconS
                toolTip: qsTr("Clear search")
                onClicked: {
                    searchField.clear()
                    searchField.forceActiveFocus()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "serversLoading"
                anchors.centerIn: parent
                visible: view.phase === "loading"
                running: visible
                Material.accent: Theme.primary
            }

            // Failed, with nothing to fall back on.
            ColumnLayout {
                objectName: "serversError"
                anchors.centerIn: parent
                visible: view.phase === "error"
                spacing: Theme.spacingM

                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error"
                    color: Theme.error
                    size: Theme.iconL
                }
                Label {
                    objectName: "serversErrorText"
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Failed to load servers")
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.onSurface
                }
                PrimaryButton {
                    objectName: "serversErrorRetryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Retry")
                    activeFocusOnTab: true
                    onClicked: view.retry()
                    Keys.onReturnPressed: view.retry()
                    Keys.onEnterPressed: view.retry()
                }
            }

            // An empty catalogue: the button or a pull tries again.
            Flickable {
                id: emptyState
                objectName: "serversEmpty"
                anchors.fill: parent
                visible: view.phase === "empty"
                contentHeight: Math.max(height + 1, emptyColumn.y + emptyColumn.height + Theme.spacingXl)
                onDragEnded: if (contentY < -pullIndicator.threshold) view.retry()

                ColumnLayout {
                    id: emptyColumn
                    y: screen.height / 4
                    width: parent.width
                    spacing: Theme.spacingM

                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "cloud_off"
                        color: Theme.onSurfaceVariant
                        size: Theme.iconL
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No servers available")
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                        color: Theme.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Please try again in a moment.")
                        font.pixelSize: Theme.fontBody
                        color: Theme.onSurfaceVariant
                    }
                    PrimaryButton {
                        objectName: "serversEmptyRetryButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: Theme.spacingS
                        text: qsTr("Retry")
                        activeFocusOnTab: true
                        onClicked: view.retry()
                        Keys.onReturnPressed: view.retry()
                        Keys.onEnterPressed: view.retry()
                    }
                }
            }

            ColumnLayout {
                objectName: "serversNoMatch"
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingXl
                visible: view.phase === "noMatch"
                spacing: Theme.spacingM

                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "search_off"
                    color: Theme.onSurfaceVariant
                    size: Theme.iconL
                }
                Label {
                    objectName: "serversNoMatchText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    // A long query is cut here, not spread over the screen.
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    text: qsTr("No servers match ") + "\"" + view.normalisedQuery + "\""
                    font.pixelSize: Theme.fontBody
                    color: Theme.onSurfaceVariant
                }
            }

            ListView {
                id: list
                objectName: "serversList"
                anchors.fill: parent
                visible: view.phase === "list"
                clip: true
                model: view.model
                activeFocusOnTab: false
                // No current item: the list would hand the keyboard focus
                // to it whenever rows change (a new favourite above), taking
                // it from the tile or star the user is on. Tab moves instead.
                currentIndex: -1
                keyNavigationEnabled: false
                onCountChanged: currentIndex = -1
                cacheBuffer: 400
                boundsBehavior: Flickable.DragAndOvershootBounds
                onDragEnded: if (contentY < originY - pullIndicator.threshold) view.refresh()

                section.property: "section"
                section.criteria: ViewSection.FullString
                section.delegate: SectionHeader {
                    id: header
                    required property string section
                    width: ListView.view.width
                    info: ListView.view.model.sectionInfo(header.section)
                }

                // A tile acts through the screen's view by its id. Qt 6.4's
                // linter sees an enclosing id in a delegate only under
                // "pragma ComponentBehavior: Bound", which this Qt cannot give
                // a list with section headers (they would not be built).
                delegate: ServerTile {
                    id: tileDelegate
                    width: ListView.view.width
                    onActivated: view.pick(tileDelegate.serverId) // qmllint disable unqualified
                    onFavouriteToggled: list.toggleKeepingPlace(tileDelegate) // qmllint disable unqualified
                    // Tabbing past the last built tile scrolls the next in.
                    onFocusEntered: ListView.view.positionViewAtIndex(tileDelegate.index, ListView.Contain)
                }

                ScrollBar.vertical: ScrollBar { }

                // A star adds or removes its server's row among the favourites
                // above; the list moves so that the pressed star stays under
                // the pointer, and a second press reaches the same server.
                function toggleKeepingPlace(tile) {
                    const id = tile.serverId
                    const section = tile.ListView.section
                    const before = tile.mapToItem(list, 0, 0).y
                    view.toggleFavourite(id)
                    list.forceLayout()
                    for (let i = 0; i < list.count; ++i) {
                        const item = list.itemAtIndex(i)
                        if (item && item.serverId === id && item.ListView.section === section) {
                            const last = list.originY + Math.max(0, list.contentHeight - list.height)
                            const target = list.contentY + item.mapToItem(list, 0, 0).y - before
                            list.contentY = Math.max(list.originY, Math.min(last, target))
                            return
                        }
                    }
                }
            }

            // Pull-to-refresh: shown while the list is pulled down or a
            // refresh runs behind it.
            Rectangle {
                id: pullIndicator
                objectName: "serversPullIndicator"
                readonly property real threshold: Theme.controlHeight * 1.5
                readonly property real pulled: list.visible ? Math.max(0, list.originY - list.contentY)
                                                            : Math.max(0, -emptyState.contentY)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.min(pulled, threshold) - height / 2
                width: Theme.iconM + Theme.spacingM
                height: Theme.iconM + Theme.spacingM
                radius: width / 2
                color: Theme.elevatedCardColor
                border.color: Theme.elevatedCardBorderColor
                visible: pulled > 0 || view.refreshing
                opacity: view.refreshing ? 1 : Math.min(1, pulled / threshold)

                AppIcon {
                    anchors.centerIn: parent
                    name: "refresh"
                    color: Theme.primary
                    size: Theme.iconS
                    rotation: pullIndicator.pulled / pullIndicator.threshold * 270
                }
            }
        }
    }

    // F5 refreshes like a pull, for the keyboard.
    Shortcut {
        // Qt 6.4's linter does not resolve the StandardKey enumeration.
        sequence: StandardKey.Refresh // qmllint disable unqualified
        enabled: screen.visible
        onActivated: view.refresh()
    }
}
