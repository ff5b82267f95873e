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
    // The chosen chip is the row's one stop of the Tab cycle; the arrow keys move
    // along the row from there.
    currentIndex: {
        const filters = viewModel.inboxFilters
        for (let i = 0; i < filters.length; ++i) if (filters[i].key === viewModel.inboxFilter) return i
        return 0
    }
    function focusChip(index) {
        if (index < 0 || index >= count) return
        // Focus first: a chip that still has the focus cannot stop being a Tab stop.
        positionViewAtIndex(index, ListView.Contain)
        const chip = itemAtIndex(index)
        if (chip) chip.forceActiveFocus(Qt.TabFocusReason)
        currentIndex = index
    }

    delegate: KeyButton {
        id: chip
        required property var modelData
        required property int index
        readonly property bool selected: chips.viewModel.inboxFilter === modelData.key
        objectName: "chip_" + modelData.key
        height: chips.height
        text: modelData.title
        horizontalPadding: 14
        focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
        focusRingRadius: height / 2 + 2
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: selected
        Keys.onLeftPressed: chips.focusChip(index - 1)
        Keys.onRightPressed: chips.focusChip(index + 1)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Home) chips.focusChip(0)
            else if (event.key === Qt.Key_End) chips.focusChip(chips.count - 1)
            else return
            event.accepted = true
        }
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
