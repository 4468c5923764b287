import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// The plans on offer and the way to buy one on the web site; plans are
// never bought inside the client.
Item {
    id: screen
    objectName: "purchaseScreen"
    property var params: ({})

    PurchaseView {
        id: view
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar: back, the centred title.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingS

            IconButton {
                objectName: "purchaseBackButton"
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "back"
                iconColor: Theme.onSurface
                toolTip: qsTr("Back")
                onClicked: Router.pop()
            }

            Label {
                objectName: "purchaseTitle"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("Get Premium")
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "purchaseLoading"
                anchors.centerIn: parent
                visible: view.phase === "loading"
                running: visible
                Material.accent: Theme.primary
            }

            ColumnLayout {
                objectName: "purchaseError"
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingXl
                visible: view.phase === "error"
                spacing: Theme.spacingM

                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error"
                    color: Theme.error
                    size: Theme.iconL
                }
                Label {
                    objectName: "purchaseErrorText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 6
                    elide: Text.ElideRight
                    text: view.errorText
                    font.pixelSize: Theme.fontBody
                    color: Theme.onSurface
                }
                PrimaryButton {
                    objectName: "purchaseRetryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Retry")
                    activeFocusOnTab: true
                    onClicked: view.retry()
                    Keys.onReturnPressed: view.retry()
                    Keys.onEnterPressed: view.retry()
                }
            }

            FocusFlickable {
                id: flick
                objectName: "purchaseContent"
                anchors.fill: parent
                visible: view.phase === "value"
                contentHeight: column.implicitHeight + 2 * Theme.spacingL
                ScrollBar.vertical: ScrollBar { }

                ColumnLayout {
                    id: column
                    x: Theme.spacingL
                    y: Theme.spacingL
                    width: flick.width - 2 * Theme.spacingL
                    spacing: Theme.spacingM

                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "shield"
                        color: Theme.primary
                        size: Theme.iconL * 2
                    }
                    Label {
                        objectName: "purchaseHeadline"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("Upgrade to Premium")
                        font.pixelSize: Theme.fontHeadline
                        font.weight: Font.Bold
                        color: Theme.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("Get unlimited access to all VPN servers, faster speeds, and connect more devices.")
                        font.pixelSize: Theme.fontBody
                        color: Theme.onSurfaceVariant
                    }

                    Repeater {
                        objectName: "purchasePlans"
                        model: view.plans
                        delegate: PlanCard {
                            required property int index
                            required property var modelData
                            objectName: "planCard_" + modelData.code
                            Layout.fillWidth: true
                            Layout.topMargin: index === 0 ? Theme.spacingS : 0
                            name: modelData.name
                            durationLine: modelData.durationLabel + qsTr(" - ") + modelData.maxDevices + qsTr(" devices")
                            price: modelData.formattedPrice
                            highlighted: modelData.highlighted
                        }
                    }

                    Label {
                        textFormat: Text.PlainText
                        Layout.topMargin: Theme.spacingM
                        text: qsTr("Premium Features")
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.Bold
                        color: Theme.onSurface
                    }
                    Repeater {
                        model: [
                            qsTr("Access to all server locations"),
                            qsTr("High-speed connections"),
                            qsTr("Connect up to 5 devices"),
                            qsTr("No bandwidth limits"),
                            qsTr("WireGuard & OpenVPN support"),
                            qsTr("24/7 customer support")
                        ]
                        delegate: RowLayout {
                            id: feature
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: Theme.spacingS
                            AppIcon {
                                name: "check_circle"
                                color: Theme.stateConnected
                                size: Theme.iconM
                            }
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: feature.modelData
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.fontBody
                                color: Theme.onSurface
                            }
                        }
                    }

                    PrimaryButton {
                        id: purchaseButton
                        objectName: "purchaseWebButton"
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.spacingL
                        text: qsTr("Purchase on Website")
                        enabled: !view.opening
                        activeFocusOnTab: true
                        onClicked: view.openWebPurchase()
                        Keys.onReturnPressed: view.openWebPurchase()
                        Keys.onEnterPressed: view.openWebPurchase()
                        contentItem: RowLayout {
                            spacing: Theme.spacingS
                            Item { Layout.fillWidth: true }
                            AppIcon {
                                name: "open_external"
                                color: Theme.buttonForeground
                                size: Theme.iconS
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: purchaseButton.text
                                font: purchaseButton.font
                                color: Theme.buttonForeground
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("You will be redirected to our secure website to complete your purchase. Your subscription will be automatically activated in the app.")
                        font.pixelSize: Theme.fontSmall
                        color: Theme.onSurfaceVariant
                    }
                    Button {
                        id: activationButton
                        objectName: "purchaseActivationButton"
                        Layout.fillWidth: true
                        flat: true
                        text: qsTr("Already have an activation token?")
                        font.pixelSize: Theme.fontBody
                        activeFocusOnTab: true
                        Accessible.name: text
                        Accessible.onPressAction: view.openActivation()
                        onClicked: view.openActivation()
                        Keys.onReturnPressed: view.openActivation()
                        Keys.onEnterPressed: view.openActivation()
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: activationButton.text
                            font: activationButton.font
                            color: Theme.primary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            implicitHeight: Theme.controlHeight
                            radius: Theme.buttonRadius
                            color: activationButton.down || activationButton.hovered
                                   ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                            border.color: activationButton.visualFocus ? Theme.textFieldFocusedBorder : Theme.primary
                            border.width: activationButton.visualFocus ? Theme.textFieldFocusedBorderWidth
                                                                       : Theme.textFieldBorderWidth
                        }
                    }
                }
            }
        }
    }
}
