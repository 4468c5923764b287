import QtQuick
import QtQuick.Templates as T
import VeskVPN

// Gives the keyboard focus back to the control that held it when `popup`
// opened (the row that opened a dialog, the menu button of the drawer),
// once the popup has closed. Without it the focus falls to the window
// itself: nothing shows it, and the next Tab starts again from the top.
// Left alone when the popup's answer moved to another screen.
QtObject {
    id: keeper
    required property T.Popup popup
    property Item opener: null
    property string openedAt
    property bool openerShowedFocus: false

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
        function onClosed() {
            const item = keeper.opener;
            keeper.opener = null;
            if (!item || !item.visible || !item.enabled || !item.Window.window || Router.location !== keeper.openedAt)
                return;
            item.forceActiveFocus(keeper.openerShowedFocus ? Qt.TabFocusReason : Qt.OtherFocusReason);
        }
    }
}
