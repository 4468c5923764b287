import QtQuick
import VeskVPN

// A vertical scrolling column that keeps in view whatever inside it takes the
// keyboard focus. Without it a Tab to a control below the fold moves the
// focus out of sight, and a keyboard user no longer sees what Space or Return
// would press.
Flickable {
    id: flick

    // Room left between the revealed control and the edge of the view.
    property real revealMargin: Theme.spacingL

    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Connections {
        target: flick.Window.window
        function onActiveFocusItemChanged() {
            flick.reveal(flick.Window.activeFocusItem);
        }
    }

    // Scrolls as little as brings `item` into view; a control taller than
    // the view shows its top.
    function reveal(item) {
        if (!item || !flick.holds(item))
            return;
        const area = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height);
        const top = area.y - flick.revealMargin;
        const bottom = area.y + area.height + flick.revealMargin;
        let target = flick.contentY;
        if (top < flick.contentY || bottom - top > flick.height)
            target = top;
        else if (bottom > flick.contentY + flick.height)
            target = bottom - flick.height;
        const last = Math.max(0, flick.contentHeight - flick.height);
        flick.contentY = Math.max(0, Math.min(last, target));
    }

    function holds(item) {
        for (let above = item.parent; above; above = above.parent) {
            if (above === flick.contentItem)
                return true;
        }
        return false;
    }
}
