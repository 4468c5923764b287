import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import VeskVPN

// The screens of the router's stack. Each screen is loaded when first
// navigated to and receives its navigation parameters as `params`.
StackView {
    id: view
    objectName: "routerView"

    function properties(entry) {
        return { "params": entry.params }
    }

    Component.onCompleted: {
        const entries = Router.entries()
        for (let i = 0; i < entries.length; ++i)
            view.push(entries[i].screen, properties(entries[i]), StackView.Immediate)
    }

    // A screen may navigate while it is still being pushed (the splash
    // screen decides at once): changes are applied in order, once the
    // current one has completed.
    property var pending: []

    function apply() {
        const changes = pending
        pending = []
        for (let i = 0; i < changes.length; ++i) {
            const change = changes[i].change, entry = changes[i].entry
            if (change === "go") {
                view.leftFocus = []
                view.replace(null, entry.screen, view.properties(entry))
            } else if (change === "push") {
                view.rememberFocus()
                view.push(entry.screen, view.properties(entry))
            } else {
                view.pop()
                // A pop without a transition never turns busy.
                if (!view.busy)
                    view.giveFocusBack()
            }
        }
    }

    // The control that held the keyboard focus on each screen a push covered
    // (the row or button that opened the next screen), given back when a pop
    // shows that screen again; without it the focus would start over at the
    // screen's first field.
    property var leftFocus: []

    function rememberFocus() {
        const page = view.currentItem, focused = view.Window.activeFocusItem
        let inside = focused
        while (inside && inside !== page)
            inside = inside.parent
        if (!page || !inside)
            return
        const control = focused as T.Control
        view.leftFocus.push({ "page": page, "item": focused, "visual": !!control && control.visualFocus })
    }

    function giveFocusBack() {
        const page = view.currentItem
        const kept = view.leftFocus.filter(entry => entry.page !== page && entry.page !== null)
        const mine = view.leftFocus.find(entry => entry.page === page)
        view.leftFocus = kept
        if (!mine || !mine.item || !mine.item.visible || !mine.item.enabled)
            return
        mine.item.forceActiveFocus(mine.visual ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    onBusyChanged: if (!busy) giveFocusBack()

    Connections {
        target: Router
        function onNavigated(change, entry) {
            view.pending.push({ "change": change, "entry": entry })
            // Qt 6.4's linter types Qt.callLater as a plain property, not a method.
            Qt.callLater(view.apply) // qmllint disable type
        }
    }

    // Back, from the keyboard, wherever focus is (sheets take Escape first).
    Shortcut {
        // Qt 6.4's linter does not resolve the StandardKey enumeration.
        sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
        enabled: Router.canPop
        onActivated: Router.pop()
    }
}
