import QtQuick
import VeskVPN

// The compact statistics row at the width the connect page gives it.
Item {
    CompactStatsRow {
        x: Theme.spacingL
        y: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
    }
}
