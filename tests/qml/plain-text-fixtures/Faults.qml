import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// Each item marked "fault" must be reported, and nothing else.
Column {
    property string city

    Label { text: city } // fault: no format
    Text {
        // textFormat: Text.PlainText (a comment says nothing)
        text: "textFormat: Text.PlainText" // fault: nor does a string
    }
    Label {
        text: city
        Text { textFormat: Text.PlainText; text: "a child's format is its own" }
    } // fault: the outer label
    Text {
        textFormat: Text.RichText // fault: rich
        text: city
    }
    Text { text: city; textFormat: Text.StyledText } // fault: styled
    TextEdit { text: city } // fault: no format
    Label { id: plain; textFormat: Text.PlainText; text: city }
    Button {
        contentItem: Label { textFormat: Text.PlainText; text: city }
        onClicked: { const t = { Text: 1 }; console.log(t.Text) }
    }
    Label {
        textFormat: Text.AutoText // fault: auto
        text: "{" + city + "}"
    }
    T.Label { text: city } // fault: no format, under a qualifier
}
