import QtQuick 2.15

// A grid that fits as many columns as its width allows: floor(width / minimumCellWidth)
// columns (at least one, at most `maximumColumns` when set), each cell `cellWidth` wide so the
// row fills the width. Children (also from a Repeater) are placed row by row.
Grid {
    id: grid

    property real minimumCellWidth: 100
    property int maximumColumns: 0
    readonly property int columnCount: {
        var n = Math.max(1, Math.floor((width + spacing) / (minimumCellWidth + spacing)))
        return maximumColumns > 0 ? Math.min(n, maximumColumns) : n
    }
    readonly property real cellWidth: (width - (columnCount - 1) * spacing) / columnCount

    columns: columnCount
}
