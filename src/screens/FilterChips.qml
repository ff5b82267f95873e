pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Halvorn

// One chip per inbox filter, in declared order; the chosen one in cyan.
ListView {
    id: chips
    required property MessengerBridge viewModel

    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 16
    rightMargin: 16
    implicitHeight: 30
    clip: true
    interactive: contentWidth > width
    boundsBehavior: Flickable.StopAtBounds
    model: viewModel.inboxFilters

    delegate: AbstractButton {
        id: chip
        required property var modelData
        readonly property bool selected: chips.viewModel.inboxFilter === modelData.key
        objectName: "chip_" + modelData.key
        height: chips.height
        text: modelData.title
        horizontalPadding: 14
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checked: selected
        onClicked: chips.viewModel.inboxFilter = modelData.key

        contentItem: Text {
            text: chip.text
            color: chip.selected ? PQTheme.cyan : PQTheme.muted
            font.pixelSize: PQTheme.caption
            font.weight: Font.DemiBold
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            radius: height / 2
            color: chip.selected ? PQTheme.alpha(PQTheme.cyan, 0.22) : PQTheme.bgCard
            border.width: 1
            border.color: chip.selected ? PQTheme.cyan : PQTheme.border
        }
    }
}
