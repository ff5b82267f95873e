pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// The root screen: the inbox and a navigation stack whose pages follow the state's
// navigationPath, and the sheets bound to the state's flags. A narrow window shows
// one stack with the inbox at its bottom, as a phone does; a wide one keeps the
// inbox as a pane on the left and the stack on the right, with a quiet empty state
// while no conversation is open. The same inbox and pages move between the two, so
// a draft or a scroll position survives a resize.
Item {
    id: inbox
    required property MessengerBridge viewModel

    // The page a pushed conversation id opens; it receives `viewModel` and `chatId`.
    property Component conversationPage: Component {
        ChatDetailView {
            coveredBySheet: inbox.sheetOpen
            sheetLayer: pageSheetLayer
        }
    }

    readonly property bool wide: LayoutMetrics.isWide(width)
    readonly property real sidebarWidth: wide ? LayoutMetrics.sidebarWidth(width) : width
    // The conversation on top of the stack, "" with none.
    readonly property string openChatId: {
        const path = viewModel.navigationPath
        return path.length > 0 ? path[path.length - 1] : ""
    }
    readonly property bool sheetOpen: sheets.openCount > 0
    // Any modal panel is up: the inbox's sheets or a conversation's options.
    readonly property bool modalOpen: sheetOpen || pageSheetLayer.visibleChildren.length > 0
    readonly property alias sidebar: sidebar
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
        // Beside the inbox a conversation replaces the last one at once, as a
        // desktop pane does; the phone's slide is for the single stack.
        const popping = wide ? StackView.Immediate : StackView.PopTransition
        const pushing = wide ? StackView.Immediate : StackView.PushTransition
        if (pushedIds.length > keep) {
            stack.pop(stack.get(keep), path.length > keep ? StackView.Immediate : popping)
            pushedIds = pushedIds.slice(0, keep)
        }
        const ids = pushedIds.slice()
        for (let i = keep; i < path.length; ++i) {
            stack.push(conversationPage, { viewModel: inbox.viewModel, chatId: path[i] }, pushing)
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

    // The inbox's pane on a wide window.
    Item {
        id: sidebar
        objectName: "inboxSidebar"
        visible: inbox.wide
        // Under an open sheet nothing takes a key or a click.
        enabled: !inbox.sheetOpen
        width: inbox.wide ? inbox.sidebarWidth : 0
        height: parent.height
    }
    Rectangle {
        visible: inbox.wide
        x: sidebar.width
        width: 1
        height: parent.height
        color: PQTheme.border
    }

    StackView {
        id: stack
        enabled: !inbox.sheetOpen
        x: inbox.wide ? sidebar.width + 1 : 0
        width: parent.width - x
        height: parent.height
        clip: inbox.wide
        initialItem: homePage
    }

    // The stack's bottom page: the inbox itself on a narrow window, the empty
    // conversation pane on a wide one.
    Item {
        id: homePage
        objectName: "homePage"
        visible: false

        PQBackground {
            anchors.fill: parent
            visible: inbox.wide
        }
        Column {
            objectName: "noConversationState"
            visible: inbox.wide
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 320)
            spacing: 10
            PQIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock.shield"
                size: 40
                color: PQTheme.alpha(PQTheme.muted, 0.6)
            }
            Text {
                width: parent.width
                text: "No conversation open"
                color: PQTheme.text
                font.pixelSize: PQTheme.subheadline
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                width: parent.width
                text: "Choose a conversation on the left."
                color: PQTheme.muted
                font.pixelSize: PQTheme.caption
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    // A conversation's options sheet: above the whole window, not just its pane.
    Item {
        id: pageSheetLayer
        objectName: "pageSheetLayer"
        anchors.fill: parent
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
        parent: inbox.wide ? sidebar : homePage
        anchors.fill: parent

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
                    selected: inbox.wide && chatId === inbox.openChatId
                    opensInPlace: inbox.wide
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
