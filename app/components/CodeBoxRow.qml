pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VeskVPN

// A one-time code in a row of boxes, one digit a box. What the boxes hold
// and where the focus goes is CodeEntry's to decide (digits only, on to the
// next box as a digit arrives, back as a box is emptied, a pasted code fills
// the row); the boxes only show it. Boxes are named `namePrefix` + index.
RowLayout {
    id: row
    property string namePrefix: "codeBox"
    readonly property string code: entry.code
    readonly property bool complete: entry.complete
    property bool inputEnabled: true
    // The last empty box was filled.
    signal completed()
    // Enter in a box.
    signal submitted()

    spacing: Theme.spacingM

    function focusFirstEmpty() {
        boxes.itemAt(entry.firstEmptyBox()).forceActiveFocus()
    }
    function clear() {
        entry.clear()
    }

    // Shows what the entry holds, and follows its focus while a box has it.
    function sync() {
        let boxFocused = false
        for (let i = 0; i < boxes.count; ++i) {
            const box = boxes.itemAt(i)
            if (!box)
                return
            if (box.text !== entry.digits[i])
                box.text = entry.digits[i]
            boxFocused = boxFocused || box.activeFocus
        }
        if (boxFocused)
            boxes.itemAt(entry.focusIndex).forceActiveFocus()
    }

    CodeEntry {
        id: entry
        onChanged: row.sync()
        onCompleted: row.completed()
    }

    Item {
        Layout.fillWidth: true
    }

    Repeater {
        id: boxes
        model: entry.length

        TextField {
            id: box
            required property int index
            objectName: row.namePrefix + index
            Layout.preferredWidth: Theme.controlHeight + Theme.spacingM
            Layout.preferredHeight: Theme.controlHeight + Theme.spacingM
            enabled: row.inputEnabled
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            padding: 0
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.DemiBold
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            activeFocusOnTab: true
            Accessible.name: qsTr("Digit %1 of %2").arg(index + 1).arg(entry.length)

            onTextEdited: entry.edit(index, text)
            onActiveFocusChanged: {
                if (activeFocus) {
                    entry.focusBox(index)
                    selectAll()
                }
            }
            Keys.onPressed: function (event) {
                if (event.matches(StandardKey.Paste)) {
                    entry.paste(index)
                    event.accepted = true
                } else if (event.key === Qt.Key_Backspace && box.text.length === 0) {
                    entry.backspace(index)
                    event.accepted = true
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    row.submitted()
                    event.accepted = true
                }
            }

            background: Rectangle {
                radius: Theme.textFieldRadius
                color: Theme.textFieldFill
                border.color: box.activeFocus ? Theme.primary : Theme.textFieldBorder
                border.width: box.activeFocus ? Theme.textFieldFocusedBorderWidth : Theme.textFieldBorderWidth
            }
        }
    }

    Item {
        Layout.fillWidth: true
    }
}
