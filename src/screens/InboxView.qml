pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// The root screen: the inbox page at the bottom of a navigation stack whose pages
// follow the state's navigationPath, and the sheets bound to the state's flags.
Item {
    id: inbox
    required property MessengerBridge viewModel

    // The page a pushed conversation id opens; it receives `viewModel` and `chatId`.
    property Component conversationPage: Component {
        ChatDetailView { coveredBySheet: inbox.sheetOpen }
    }

    readonly property bool sheetOpen: sheets.openCount > 0
    readonly property alias stack: stack
    readonly property alias sheets: sheets
    readonly property alias searchField: searchField
    readonly property alias chatListView: chatListView

    function focusSearch() {
        if (inbox.viewModel.navigationPath.length > 0 || sheetOpen) return
        searchField.forceActiveFocus()
        searchField.selectAll()
    }
    function closeTopSheet() { sheets.closeTop() }

    // ---- navigation: the stack mirrors navigationPath ----
    property var pushedIds: []

    function syncStack() {
        const path = inbox.viewModel.navigationPath
        let keep = 0
        while (keep < path.length && keep < pushedIds.length && pushedIds[keep] === path[keep])
            keep++
        if (pushedIds.length > keep) {
            stack.pop(stack.get(keep), path.length > keep ? StackView.Immediate : StackView.PopTransition)
            pushedIds = pushedIds.slice(0, keep)
        }
        const ids = pushedIds.slice()
        for (let i = keep; i < path.length; ++i) {
            stack.push(conversationPage, { viewModel: inbox.viewModel, chatId: path[i] })
            ids.push(path[i])
        }
        pushedIds = ids
    }
    Connections {
        target: inbox.viewModel
        function onNavigationPathChanged() {
            inbox.syncStack()
            if (inbox.viewModel.navigationPath.length === 0) {
                inbox.rowFocusPending = true
                rowFocusSoon.restart()
            }
        }
    }
    // Once the stack has come to rest (it hands the page the focus at the end).
    property bool rowFocusPending: false
    Timer {
        id: rowFocusSoon
        interval: 0
        onTriggered: inbox.focusCurrentRow()
    }
    Connections {
        target: stack
        function onBusyChanged() { if (!stack.busy && inbox.rowFocusPending) inbox.focusCurrentRow() }
    }
    // Back in the inbox, the keyboard is where it was: on the conversation's row.
    function focusCurrentRow() {
        if (stack.busy) return
        rowFocusPending = false
        if (inbox.viewModel.navigationPath.length > 0 || sheetOpen) return
        // Unless the keyboard is already on something of the inbox page.
        const focused = inbox.Window.activeFocusItem
        for (let node = focused; node && focused !== inboxPage; node = node.parent)
            if (node === inboxPage) return
        const row = chatListView.currentItem
        if (row) row.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: syncStack()

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: inboxPage
        // Under an open sheet nothing takes a key or a click.
        enabled: !inbox.sheetOpen
    }

    SheetHost {
        id: sheets
        anchors.fill: parent
        z: 1
        viewModel: inbox.viewModel
    }

    Item {
        id: inboxPage
        objectName: "inboxPage"
        visible: false

        PQBackground { anchors.fill: parent }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            InboxNavigationBar {
                Layout.fillWidth: true
                viewModel: inbox.viewModel
            }

            PresetPill {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                viewModel: inbox.viewModel
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 5
                Layout.bottomMargin: 12
                text: "Local CryptoKit ML-KEM-1024 \u2022 Simulated Mixnet"
                color: PQTheme.aqua
                font.pixelSize: PQTheme.caption2
            }

            IdentityCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                viewModel: inbox.viewModel
            }

            FilterChips {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 4
                viewModel: inbox.viewModel
            }

            PQSearchField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 6
                Layout.bottomMargin: 4
                placeholderText: "Filter encrypted chats or IDs"
                text: inbox.viewModel.searchQuery
                onTextEdited: inbox.viewModel.searchQuery = text
                Keys.onEscapePressed: (event) => {
                    if (text.length > 0) inbox.viewModel.searchQuery = ""
                    else event.accepted = false
                }
            }

            ListView {
                id: chatListView
                objectName: "chatList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: inbox.viewModel.chatList
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: false
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                    Accessible.name: "Conversations"
                }
                // A current row always exists while there are rows: it is the list's
                // stop in the Tab cycle.
                onCountChanged: if (count > 0 && (currentIndex < 0 || currentIndex >= count)) currentIndex = 0

                delegate: ChatRowView {
                    width: ListView.view.width
                    viewModel: inbox.viewModel
                    onIndexChanged: orderRowsSoon.restart()
                    Component.onCompleted: orderRowsSoon.restart()
                }
                Timer {
                    id: orderRowsSoon
                    interval: 0
                    onTriggered: chatListView.orderRowsForReaders()
                }
                // Screen readers walk the rows in the order the list holds its items,
                // which is the order they were made in: after a filter or a move that
                // is not the order on screen. Restacking the rows by index puts it
                // right; rows do not overlap, so nothing looks different.
                function orderRowsForReaders() {
                    const rows = []
                    for (let i = 0; i < contentItem.children.length; ++i) {
                        const child = contentItem.children[i]
                        if (child instanceof ChatRowView) rows.push(child)
                    }
                    rows.sort((a, b) => a.index - b.index)
                    for (let i = 1; i < rows.length; ++i) A11yReadingOrder.placeAfter(rows[i], rows[i - 1])
                }

                add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
                displaced: Transition { NumberAnimation { properties: "y"; duration: 180; easing.type: Easing.InOutQuad } }
                move: Transition { NumberAnimation { properties: "y"; duration: 180; easing.type: Easing.InOutQuad } }

                Column {
                    objectName: "emptyState"
                    visible: chatListView.count === 0
                    width: chatListView.width - 32
                    x: 16
                    topPadding: 36
                    bottomPadding: 36
                    spacing: 8
                    Text {
                        width: parent.width
                        text: "No conversations here"
                        color: PQTheme.text
                        font.pixelSize: PQTheme.subheadline
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        width: parent.width
                        text: "Tap + in the top bar to add a contact by QR or PQ ID."
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }

            InboxFooter { Layout.fillWidth: true }
        }
    }
}
