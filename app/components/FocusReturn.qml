import QtQuick
import QtQuick.Templates as T
import VeskVPN

// Moves the keyboard focus into `popup` when it opens and back out when it
// closes, as a desktop's own dialogs and popovers do.
// Opened: its first entry takes the focus (unless the popup gave it to one
// of its own items already), drawn as keyboard focus when the popup was
// opened from the keyboard. Left on the popup itself, the focus is on
// nothing a screen reader can name and one Tab is lost reaching the entries.
// Closed: the control that held the focus when the popup opened (the row
// that opened a dialog, the menu button of the drawer) takes it back.
// Without it the focus falls to the window itself: nothing shows it, and
// the next Tab starts again from the top. Left alone when the popup's
// answer moved to another screen.
QtObject {
    id: keeper
    required property T.Popup popup
    property Item opener: null
    property string openedAt
    property bool openerShowedFocus: false

    function inside(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true;
        }
        return false;
    }

    readonly property Connections watch: Connections {
        target: keeper.popup
        function onAboutToShow() {
            const host = keeper.popup.parent;
            keeper.opener = host && host.Window.window ? host.Window.activeFocusItem : null;
            // Controls tell keyboard focus from focus by a click; plain items do not.
            const control = keeper.opener as T.Control;
            keeper.openerShowedFocus = !!control && control.visualFocus;
            keeper.openedAt = Router.location;
        }
        function onOpened() {
            const popupItem = keeper.popup.contentItem ? keeper.popup.contentItem.parent : null;
            if (!popupItem || !popupItem.Window.window)
                return;
            const focused = popupItem.Window.activeFocusItem;
            if (focused && focused !== popupItem && keeper.inside(focused, popupItem))
                return;
            const first = popupItem.nextItemInFocusChain(true);
            if (first && first !== popupItem && keeper.inside(first, popupItem))
                first.forceActiveFocus(keeper.openerShowedFocus ? Qt.TabFocusReason : Qt.OtherFocusReason);
        }
        function onClosed() {
            const item = keeper.opener;
            keeper.opener = null;
            if (!item || !item.visible || !item.enabled || !item.Window.window || Router.location !== keeper.openedAt)
                return;
            item.forceActiveFocus(keeper.openerShowedFocus ? Qt.TabFocusReason : Qt.OtherFocusReason);
        }
    }
}
