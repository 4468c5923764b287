import QtQuick
import VeskVPN

// The dim behind a modal popup. Material's own popups bring a light grey dim
// attached to each popup (which wins over any window-wide setting), so every
// modal popup of the client sets `Overlay.modal: ModalScrim {}`.
Rectangle {
    color: Theme.scrim
}
