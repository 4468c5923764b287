import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// The devices registered on the account: a gate for signed-out users, the
// list with each device's details and removal, and for accounts without
// Premium a banner to the web dashboard.
Item {
    id: screen
    objectName: "devicesScreen"
    property var params: ({})

    DevicesView {
        id: view
    }

    // A state in the middle of the content area: icon, title, text and an
    // optional button.
    component StateMessage: ColumnLayout {
        id: message
        property string iconName
        property color iconColor: Theme.onSurfaceVariant
        property string title
        property string body
        property string buttonText
        property string buttonName
        signal activated()
        spacing: Theme.spacingM
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: message.iconName
            color: message.iconColor
            size: Theme.iconL * 2
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: message.title
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: message.body.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: message.body
            font.pixelSize: Theme.fontBody
            color: Theme.onSurfaceVariant
        }
        PrimaryButton {
            objectName: message.buttonName
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingS
            visible: message.buttonText.length > 0
            activeFocusOnTab: true
            text: message.buttonText
            Keys.onReturnPressed: message.activated()
            Keys.onEnterPressed: message.activated()
            onClicked: message.activated()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The title; the back button is the desktop's way out besides Escape.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingS
            IconButton {
                objectName: "devicesBackButton"
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }
            Label {
                objectName: "devicesTitle"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("My Devices")
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "devicesLoading"
                anchors.centerIn: parent
                running: visible
                visible: view.phase === "loading" || view.phase === "peersLoading"
            }

            StateMessage {
                objectName: "devicesAccountGate"
                visible: view.phase === "gate"
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingXl
                iconName: "person"
                iconColor: Theme.primary
                title: qsTr("Devices need a Vesk account")
                body: qsTr("Sign in or create an account to manage your devices across platforms.")
                buttonText: qsTr("Sign in")
                buttonName: "devices_account_gate_signin"
                onActivated: Router.push("/login")
            }

            StateMessage {
                objectName: "devicesErrorState"
                visible: view.phase === "error"
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingXl
                iconName: "error"
                iconColor: Theme.error
                title: qsTr("Failed to load devices")
                buttonText: qsTr("Retry")
                buttonName: "devicesRetryButton"
                onActivated: view.reload()
            }

            // Empty: a quarter of the way down, pulled to refresh.
            Flickable {
                id: emptyState
                objectName: "devicesEmptyState"
                anchors.fill: parent
                visible: view.phase === "empty"
                contentHeight: Math.max(height + 1, emptyColumn.y + emptyColumn.implicitHeight)
                boundsBehavior: Flickable.DragOverBounds
                onDragEnded: if (contentY < -Theme.controlHeight) view.reload()
                StateMessage {
                    id: emptyColumn
                    x: Theme.spacingXl
                    y: screen.height / 4
                    width: parent.width - 2 * Theme.spacingXl
                    iconName: "devices"
                    title: qsTr("No devices yet")
                    body: qsTr("Connect to a server to add this device")
                }
            }

            ListView {
                id: list
                objectName: "devicesList"
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingL
                anchors.rightMargin: Theme.spacingL
                visible: view.phase === "list"
                clip: true
                spacing: Theme.spacingS
                model: view.devices
                boundsBehavior: Flickable.DragOverBounds
                activeFocusOnTab: false
                onDragEnded: if (contentY < originY - Theme.controlHeight) view.reload()
                ScrollBar.vertical: ScrollBar {}
                header: Item { height: Theme.spacingS }
                footer: Item { height: Theme.spacingL }
                // The details sheet is reached by its id. Qt 6.4's linter sees
                // an enclosing id in a delegate only under "pragma
                // ComponentBehavior: Bound", which this Qt cannot give a list
                // with a header or footer (they would not be built).
                delegate: DeviceListItem {
                    required property var modelData
                    objectName: "deviceItem_" + modelData.id
                    width: ListView.view.width
                    device: modelData
                    onOpened: {
                        details.device = modelData // qmllint disable unqualified
                        details.open() // qmllint disable unqualified
                    }
                }
            }
        }

        // Only for a signed-in account without Premium.
        ItemDelegate {
            id: banner
            objectName: "devicesUpgradeBanner"
            Layout.fillWidth: true
            Layout.margins: Theme.spacingL
            visible: view.showUpgradeBanner
            activeFocusOnTab: true
            padding: Theme.spacingL
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Upgrade to Premium")
            Accessible.description: qsTr("Block Ads, AI Chat features")
            Accessible.onPressAction: view.openDashboard()
            onClicked: view.openDashboard()
            Keys.onReturnPressed: view.openDashboard()
            Keys.onEnterPressed: view.openDashboard()
            background: Rectangle {
                radius: Theme.radiusL
                color: Theme.primary
                border.width: banner.visualFocus ? Theme.textFieldFocusedBorderWidth : 0
                border.color: Theme.onSurface
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.onPrimary
                    opacity: banner.down ? 0.16 : banner.hovered ? 0.08 : 0
                }
            }
            contentItem: RowLayout {
                spacing: Theme.spacingM
                AppIcon {
                    name: "crown"
                    color: Theme.onPrimary
                    size: Theme.iconM
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Upgrade to Premium")
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.onPrimary
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("Block Ads, AI Chat features")
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSmall
                        color: Theme.onPrimary
                    }
                }
                AppIcon {
                    name: "arrow_forward"
                    color: Theme.onPrimary
                    size: Theme.iconM
                }
            }
        }
    }

    DeviceDetailsSheet {
        id: details
        onRemoveRequested: function (device) {
            details.close();
            confirm.device = device;
            confirm.open();
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "removeDeviceDialog"
        property var device: ({})
        titleText: qsTr("Remove Device?")
        bodyText: view.confirmText(device.name || "")
        confirmText: qsTr("Remove")
        destructive: true
        onConfirmed: view.remove(device.id)
    }

    // F5 reloads like a pull, for the keyboard.
    Shortcut {
        sequence: "F5"
        enabled: view.phase === "list" || view.phase === "empty" || view.phase === "error"
        onActivated: view.reload()
    }
}
