import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// One security switch row. A locked row shows a "Premium" badge instead of
// the switch; tapping it, or a row without a change action, asks for the
// locked action.
Rectangle {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool value: false
    property bool premiumLock: false
    property bool hasChangeAction: true
    signal changeRequested(bool value)
    signal lockedTapped

    readonly property bool active: value && !premiumLock
    readonly property color accent: active ? Theme.primary : Theme.onSurfaceVariant

    implicitHeight: content.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Theme.elevatedCardColor
    border.width: 1
    border.color: active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5) : Theme.outline

    activeFocusOnTab: true

    // Focus from the keyboard: a ring inset from the edge, in the text
    // colour (as the theme segments do), apart from the primary border that
    // already says whether the item is on or chosen.
    Rectangle {
        anchors.fill: parent
        anchors.margins: Theme.textFieldFocusedBorderWidth * 2
        radius: Math.max(0, row.radius - anchors.margins)
        color: "transparent"
        visible: row.activeFocus
        border.width: Theme.textFieldFocusedBorderWidth
        border.color: Theme.onSurface
    }
    Accessible.role: premiumLock ? Accessible.Button : Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: !premiumLock
    Accessible.checked: value
    Accessible.onPressAction: tap()
    Accessible.onToggleAction: tap()
    Keys.onReturnPressed: tap()
    Keys.onEnterPressed: tap()
    Keys.onSpacePressed: tap()

    function tap() {
        if (premiumLock || !hasChangeAction)
            lockedTapped()
        else
            changeRequested(!value)
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tap()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacingM
        spacing: Theme.spacingM

        AppIcon {
            name: row.iconName
            color: row.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs / 2
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontCaption
                color: Theme.onSurfaceVariant
            }
        }
        Rectangle {
            visible: row.premiumLock
            implicitWidth: badge.implicitWidth + Theme.spacingM
            implicitHeight: badge.implicitHeight + Theme.spacingXs
            radius: height / 2
            color: Qt.rgba(Theme.premium.r, Theme.premium.g, Theme.premium.b, 0.18)
            Label {
                id: badge
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("Premium")
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                color: Theme.premium
            }
        }
        // The switch: a small pill with its knob.
        Rectangle {
            objectName: row.objectName + "Switch"
            visible: !row.premiumLock
            implicitWidth: Theme.spacingXl + Theme.spacingL
            implicitHeight: Theme.spacingXl
            radius: height / 2
            color: row.active ? Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.4)
                              : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.5)
            Rectangle {
                width: parent.height - Theme.spacingXs * 2
                height: width
                radius: width / 2
                anchors.verticalCenter: parent.verticalCenter
                x: row.active ? parent.width - width - Theme.spacingXs : Theme.spacingXs
                color: row.active ? row.accent : Theme.onPrimary
            }
        }
    }
}
