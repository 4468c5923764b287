import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VeskVPN

// A sheet from the bottom edge with rounded top corners and a grab handle;
// its content scrolls when the window is too short. Tapping outside, Escape
// and dragging it down close it.
Drawer {
    id: sheet

    default property alias content: column.data
    property bool showHandle: true
    // What screen readers announce when the sheet opens: the heading it shows.
    property string title

    PopupTitle {
        popup: sheet
        value: sheet.title
    }

    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : implicitWidth
    height: Math.min(column.implicitHeight + 2 * Theme.spacingL, parent ? parent.height * 0.92 : column.implicitHeight)
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.foreground: Theme.onSurface
    Overlay.modal: ModalScrim {}

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusXl
        // Square bottom corners: only the top ones are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    FocusFlickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spacingL
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: column
            x: Theme.spacingXl
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingXl
            spacing: Theme.spacingM

            Rectangle {
                visible: sheet.showHandle
                anchors.horizontalCenter: parent.horizontalCenter
                width: Theme.spacingXxl + Theme.spacingS
                height: Theme.spacingXs
                radius: height / 2
                color: Theme.outline
            }
        }
    }

    // Tab goes on from where the popup was opened.
    FocusReturn {
        popup: sheet
    }
}
