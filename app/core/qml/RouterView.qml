import QtQuick
import QtQuick.Controls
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
            if (change === "go")
                view.replace(null, entry.screen, view.properties(entry))
            else if (change === "push")
                view.push(entry.screen, view.properties(entry))
            else
                view.pop()
        }
    }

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
