import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// The two layouts: one stack on a narrow window, the inbox beside the open
// conversation on a wide one, and sheets as centred panels there.
SheetTestCase {
    id: layoutTests
    name: "AdaptiveLayout"
    width: 1280
    height: 932

    readonly property var wideSize: ({ width: 1280, height: 800 })
    readonly property var narrowSize: ({ width: 360, height: 640 })

    function resize(size) {
        root.width = size.width
        root.height = size.height
        waitForRendering(root)
    }
    // The open conversation's page once the stack is at rest.
    function openPage() {
        tryCompare(root.inbox.stack, "busy", false)
        return root.inbox.stack.currentItem
    }
    function rectIn(target) {
        const p = target.mapToItem(root, 0, 0)
        return Qt.rect(p.x, p.y, target.width, target.height)
    }
    function overlaps(a, b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    }

    function test_wideShowsTheInboxBesideTheOpenConversation() {
        resize(wideSize)
        verify(root.inbox.wide)
        const sidebar = root.inbox.sidebar
        verify(sidebar.width >= 340 && sidebar.width <= 400, "inbox pane " + sidebar.width)
        compare(item("inboxPage").parent, sidebar)
        verify(item("noConversationState").visible, "a quiet empty state on the right")

        compare(chat("chat-kaito").unreadCount, 1)
        mouseClick(row("chat-kaito"))
        compare(vm.navigationPath, ["chat-kaito"])
        const page = openPage()
        compare(page.chatId, "chat-kaito")
        compare(chat("chat-kaito").unreadCount, 0, "read on appearing beside the inbox")
        const pageRect = rectIn(page)
        verify(pageRect.x >= sidebar.width, "the conversation lies right of the inbox: " + pageRect.x)
        compare(pageRect.x + pageRect.width, root.width)
        verify(item("inboxPage").visible, "the inbox stays in view")
        verify(row("chat-kaito").selected, "the open row is highlighted")
        compare(row("chat-elena").selected, false)

        // Another row replaces the open conversation rather than stacking on it.
        mouseClick(row("chat-elena"))
        compare(vm.navigationPath, ["chat-elena"])
        compare(openPage().chatId, "chat-elena")
        compare(root.inbox.stack.depth, 2)
        verify(row("chat-elena").selected)
        compare(row("chat-kaito").selected, false)

        // Back (and a deleted conversation) leave the empty state.
        clickButton("backButton", root.inbox.stack.currentItem)
        compare(vm.navigationPath, [])
        tryCompare(root.inbox.stack, "depth", 1)
        verify(item("noConversationState").visible)
        compare(row("chat-elena").selected, false)
        vm.pushConversation("chat-kaito")
        openPage()
        vm.deleteChat("chat-kaito")
        compare(vm.navigationPath, [])
        tryCompare(root.inbox.stack, "depth", 1)
    }

    function test_narrowKeepsTheSingleStack() {
        resize(narrowSize)
        compare(root.inbox.wide, false)
        compare(root.inbox.sidebar.visible, false)
        compare(item("noConversationState").visible, false)
        const inboxPage = item("inboxPage")
        compare(rectIn(inboxPage).width, 360)
        mouseClick(row("chat-kaito"))
        const page = openPage()
        compare(rectIn(page).x, 0)
        compare(page.width, 360)
        compare(inboxPage.visible, false, "the conversation covers the inbox")
        compare(chat("chat-kaito").unreadCount, 0)
        compare(row("chat-kaito").selected, false, "no highlight without a pane to show it")
        // The capsule over the first message is shortened, keeping clear of the edges.
        const capsule = rectIn(item("encryptedCellsCapsule", page))
        verify(capsule.x >= 8 && capsule.x + capsule.width <= 352, "capsule " + JSON.stringify(capsule))
    }

    function test_resizingAcrossTheThresholdKeepsTheOpenConversation() {
        const sequences = [
            { tag: "narrow first", sizes: [narrowSize, wideSize, narrowSize, wideSize] },
            { tag: "wide first", sizes: [wideSize, narrowSize, wideSize] },
        ]
        for (const sequence of sequences) {
            resize(sequence.sizes[0])
            vm.pushConversation("chat-kaito")
            const page = openPage()
            page.draftText = "half written"
            harness.setUnreadCount("chat-kaito", 2)
            for (const size of sequence.sizes.slice(1)) {
                resize(size)
                compare(root.inbox.stack.currentItem, page, sequence.tag + ": the same page at " + size.width)
                compare(vm.navigationPath, ["chat-kaito"])
                compare(page.draftText, "half written")
                verify(page.visible)
                compare(item("inboxPage").visible, root.inbox.wide)
                compare(chat("chat-kaito").unreadCount, 2, "a resize is no new appearance")
            }
            vm.popConversation()
            tryCompare(root.inbox.stack, "depth", 1)
        }
        // Closed on a wide window, the inbox is back in the single stack when narrow.
        resize(wideSize)
        resize(narrowSize)
        verify(item("inboxPage").visible)
    }

    function test_sheetsAreCentredPanelsOnWideWindowsAndSheetsOnNarrow() {
        const cases = [
            { tag: "wide", size: wideSize, panel: true },
            { tag: "just wide", size: { width: 900, height: 700 }, panel: true },
            { tag: "just narrow", size: { width: 899, height: 700 }, panel: false },
            { tag: "narrow", size: narrowSize, panel: false },
        ]
        for (const c of cases) {
            resize(c.size)
            openSheet("showSettingsSheet")
            const sheet = item("sheet_showSettingsSheet")
            // Exactly at rest: the slide's last frames are within half a pixel of it.
            tryVerify(() => sheet.panel.y === sheet.panel.restY, 3000, c.tag + " at rest")
            compare(sheet.asPanel, c.panel, c.tag)
            const panel = rectIn(sheet.panel)
            verify(Math.abs(panel.x + panel.width / 2 - c.size.width / 2) <= 0.5, c.tag + ": centred " + panel.x)
            if (c.panel) {
                verify(panel.width <= 560, c.tag + ": bounded width " + panel.width)
                verify(panel.y > 0 && panel.y + panel.height < c.size.height,
                       c.tag + ": clear of both edges " + JSON.stringify(panel) + " in " + root.height)
            } else {
                compare(panel.width, Math.min(c.size.width, 640), c.tag)
                compare(panel.y + panel.height, c.size.height, c.tag + ": rises from the bottom edge")
            }
            vm.showSettingsSheet = false
            tryVerify(() => !sheet.visible, 3000, c.tag + " closed")
        }
    }

    function test_aConversationsOptionsCoverTheWholeWindow() {
        resize(wideSize)
        vm.pushConversation("chat-kaito")
        const page = openPage()
        page.showChatInfoSheet = true
        const sheet = item("chatInfoSheet", page)
        tryVerify(() => sheet.content !== null, 3000, "loaded")
        settle(sheet.panel)
        verify(sheet.asPanel)
        const panel = rectIn(sheet.panel)
        compare(panel.x + panel.width / 2, root.width / 2, "centred on the window, not the pane")
        verify(root.inbox.modalOpen)
    }

    function test_aToastStaysClearOfTheSheetsTitleAndButtons() {
        const cases = [
            { tag: "wide", size: wideSize },
            { tag: "narrow", size: narrowSize },
        ]
        for (const c of cases) {
            resize(c.size)
            const content = openSheet("showAddContactSheet")
            vm.showToast("Message exceeds single 16,384-byte PQ-Sphinx cell envelope.")
            tryCompare(root.toastLayer, "opacity", 1)
            const toast = item("toast")
            settle(toast)
            const toastRect = rectIn(toast)
            const bar = rectIn(item("sheetBarAction", content).parent)
            verify(!overlaps(toastRect, bar), c.tag + ": toast " + JSON.stringify(toastRect)
                   + " over the bar " + JSON.stringify(bar))
            harness.advance(4)
            vm.showAddContactSheet = false
            tryVerify(() => !item("sheet_showAddContactSheet").visible, 3000)
        }
    }
}
