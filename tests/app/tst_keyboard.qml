import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// The application with keys only: the Tab cycle, the arrows, activation, the sheets
// keeping the keyboard, the composer, the shortcuts, and the focus ring.
HalvornTestCase {
    name: "Keyboard"

    function focused() { return root.Window.activeFocusItem }

    function isInside(node, ancestor) {
        for (; node; node = node.parent) if (node === ancestor) return true
        return false
    }

    // Presses Tab until `accept(focused item)` holds; fails after `limit` presses.
    function tabUntil(accept, what, limit) {
        for (let i = 0; i < (limit || 40); ++i) {
            keyClick(Qt.Key_Tab)
            if (focused() && accept(focused())) return focused()
        }
        fail("Tab never reached " + what + "; focus on " + focused())
    }

    function ringOf(control) {
        for (let i = 0; i < control.children.length; ++i)
            if (control.children[i].objectName === "focusRing") return control.children[i]
        return findChild(control, "focusRing")
    }

    function openConversation(chatId) {
        vm.pushConversation(chatId)
        tryVerify(() => root.inbox.stack.depth === 2 && !root.inbox.stack.busy)
        return root.inbox.stack.currentItem
    }

    function test_tabReachesTheConversationsAndTheArrowsWalkThem() {
        const first = tabUntil(f => f.objectName === "chatRow_chat-elena", "the first conversation")
        verify(ringOf(first).visible, "the row shows the focus ring")
        // The list is one stop: the next Tab leaves it.
        keyClick(Qt.Key_Tab)
        verify(!focused().objectName.startsWith("chatRow_"), "Tab left the list, on " + focused().objectName)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(focused(), first)

        const moves = [
            { key: Qt.Key_Down, row: "chatRow_chat-kaito" },
            { key: Qt.Key_Down, row: "chatRow_chat-mls" },
            { key: Qt.Key_Down, row: "chatRow_chat-mls" },   // stays on the last
            { key: Qt.Key_Home, row: "chatRow_chat-elena" },
            { key: Qt.Key_End, row: "chatRow_chat-mls" },
            { key: Qt.Key_Up, row: "chatRow_chat-kaito" },
        ]
        const rows = ["chatRow_chat-elena", "chatRow_chat-kaito", "chatRow_chat-mls"]
            .map(name => findChild(root, name))
        for (const m of moves) {
            keyClick(m.key)
            compare(focused().objectName, m.row, "after key " + m.key)
            // The row left behind stops being a Tab stop, or Tab would find two.
            compare(rows.filter(row => row.activeFocusOnTab).map(row => row.objectName), [m.row],
                    "the Tab stops after key " + m.key)
        }
        keyClick(Qt.Key_Return)
        compare(vm.navigationPath, ["chat-kaito"])
    }

    function test_spaceAndReturnActivateButtonsAndChips() {
        const cases = [
            { name: "settingsButton", key: Qt.Key_Space, opened: () => vm.showSettingsSheet },
            { name: "addContactButton", key: Qt.Key_Return, opened: () => vm.showAddContactSheet },
            { name: "identityCard", key: Qt.Key_Enter, opened: () => vm.showMyIDSheet },
        ]
        for (const c of cases) {
            tabUntil(f => f.objectName === c.name, c.name)
            keyClick(c.key)
            verify(c.opened(), c.name + " opened its sheet")
            root.inbox.closeTopSheet()
            tryVerify(() => !root.inbox.sheetOpen)
        }
        // The chip row is one stop, at the chosen chip; the arrows move, Space chooses.
        tabUntil(f => f.objectName === "chip_all", "the chosen chip")
        keyClick(Qt.Key_Right)
        compare(focused().objectName, "chip_unread")
        compare(vm.inboxFilter, "all")
        keyClick(Qt.Key_Space)
        compare(vm.inboxFilter, "unread")
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Return)
        compare(vm.inboxFilter, "groups")
    }

    function test_aSheetKeepsTheKeyboardAndGivesItBack() {
        const opener = tabUntil(f => f.objectName === "settingsButton", "Settings")
        keyClick(Qt.Key_Space)
        const sheet = item("sheet_showSettingsSheet")
        tryVerify(() => sheet.content !== null && isInside(focused(), sheet), 3000, "focus moved into the sheet")
        // Round the sheet's cycle twice: never behind it.
        const visited = []
        for (let i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            verify(isInside(focused(), sheet), "Tab " + i + " stayed in the sheet, not on " + focused())
            visited.push(focused())
        }
        verify(visited.indexOf(visited[0], 1) > 0, "Tab cycles within the sheet")
        for (let i = 0; i < 5; ++i) {
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(isInside(focused(), sheet), "Shift+Tab stayed in the sheet")
        }
        // Space on what lies behind does nothing: the hidden chip keeps its filter.
        compare(vm.inboxFilter, "all")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !vm.showSettingsSheet)
        tryCompare(root.Window, "activeFocusItem", opener)
        verify(ringOf(opener).visible, "the opener shows the ring again")
    }

    function test_theComposerSendsWithReturnAndTabLeavesIt() {
        const page = openConversation("chat-kaito")
        const field = item("composerField", page)
        tryVerify(() => field.activeFocus, 3000, "an opened conversation puts the keyboard in the composer")
        typeText("hi")
        keyClick(Qt.Key_Tab)
        compare(page.draftText, "hi", "Tab typed nothing")
        verify(!field.activeFocus, "Tab left the composer")
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        verify(field.activeFocus, "Shift+Tab came back")
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare(page.draftText, "hi\n")
        keyClick(Qt.Key_Return)
        compare(page.draftText, "")
    }

    function test_aBubbleTakesFocusAndOpensItsMenuFromTheKeyboard() {
        const page = openConversation("chat-elena")
        const list = item("messageList", page)
        const keys = [
            { key: Qt.Key_Menu, modifiers: Qt.NoModifier },
            { key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
        ]
        for (const k of keys) {
            list.focusBubble(list.count - 1)
            const bubble = focused()
            verify(bubble.objectName.startsWith("bubble_"), "a bubble has focus, not " + bubble)
            verify(ringOf(bubble).visible, "the bubble shows the ring")
            verify(bubble.Accessible.name.indexOf(bubble.timestamp) > 0, bubble.Accessible.name)
            keyClick(k.key, k.modifiers)
            tryVerify(() => bubble.menu !== null && bubble.menu.opened, 3000, "the menu opened")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !bubble.menu.visible)
            compare(vm.navigationPath, ["chat-elena"], "Escape closed the menu only")
        }
        list.focusBubble(list.count - 1)
        const last = focused()
        keyClick(Qt.Key_Up)
        verify(focused() !== last && focused().objectName.startsWith("bubble_"), "Up moved to the previous bubble")
        keyClick(Qt.Key_Down)
        compare(focused(), last)
    }

    function test_escapeAndAltLeftGoBack() {
        const keys = [
            { key: Qt.Key_Escape, modifiers: Qt.NoModifier },
            { key: Qt.Key_Left, modifiers: Qt.AltModifier },
        ]
        for (const k of keys) {
            openConversation("chat-elena")
            keyClick(k.key, k.modifiers)
            compare(vm.navigationPath, [], "key " + k.key)
            tryVerify(() => root.inbox.stack.depth === 1 && !root.inbox.stack.busy)
            tryVerify(() => focused() && focused().objectName === "chatRow_chat-elena", 3000,
                      "the keyboard is back on the row")
        }
        // Not while a sheet lies over the conversation: Escape closes the sheet first.
        openConversation("chat-elena")
        vm.showMixnetSheet = true
        keyClick(Qt.Key_Escape)
        compare(vm.showMixnetSheet, false)
        compare(vm.navigationPath, ["chat-elena"])
    }

    function test_shortcutsOpenTheirSheets() {
        const cases = [
            { key: Qt.Key_N, flag: "showAddContactSheet" },
            { key: Qt.Key_Comma, flag: "showSettingsSheet" },
        ]
        for (const c of cases) {
            keyClick(c.key, Qt.ControlModifier)
            verify(vm[c.flag], c.flag)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !vm[c.flag])
        }
        keyClick(Qt.Key_L, Qt.ControlModifier)
        compare(vm.isLocked, true)
        keyClick(Qt.Key_N, Qt.ControlModifier)
        compare(vm.showAddContactSheet, false, "nothing opens under the lock screen")
    }

    function test_aClickShowsNoRing() {
        const button = item("settingsButton")
        mouseClick(button)
        verify(!ringOf(button).visible)
    }
}
