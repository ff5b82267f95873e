import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

HalvornTestCase {
    name: "Inbox"

    function test_seedRowsWithTheirBadgesInOrder() {
        compare(rowNames(), ["Elena Vance", "Kaito_Relay", "Signal-Zero Research"])
        const expected = [
            { id: "chat-elena", pin: true,  unread: false, trust: "Verified",   tint: PQTheme.green,  ttl: "TTL 24h", time: "09:16" },
            { id: "chat-kaito", pin: false, unread: true,  trust: "Unverified", tint: PQTheme.amber,  ttl: "TTL 1h",  time: "08:51" },
            { id: "chat-mls",   pin: false, unread: false, trust: "PQ-MLS",     tint: PQTheme.violet, ttl: "TTL 7d",  time: "Yesterday" },
        ]
        for (const e of expected) {
            const r = row(e.id)
            compare(item("pinIcon", r).visible, e.pin, e.id + " pin icon")
            compare(item("muteIcon", r).visible, false, e.id + " mute icon")
            compare(item("unreadBadge", r).visible, e.unread, e.id + " unread badge")
            compare(item("trustBadge", r).text, e.trust, e.id + " trust badge")
            compare(item("trustBadge", r).tint, e.tint, e.id + " trust tint")
            compare(item("timerBadge", r).text, e.ttl, e.id + " timer badge")
            compare(item("blockedBadge", r).visible, false, e.id + " blocked badge")
            compare(item("rowTime", r).text, e.time, e.id + " time")
        }
        compare(item("unreadBadge", row("chat-kaito")).text, "1")
        compare(item("pinIcon", row("chat-elena")).text, PQTheme.glyph("pin.fill"))

        // The identity card and the status texts.
        compare(item("identityAlias").text, "Local Vault")
        compare(item("vaultBadge").text, "My PQ ID")
        compare(item("vaultBadge").tint, PQTheme.cyan)
        verify(vm.accountId.startsWith("hvn1"))
        compare(item("identityAccountId").text, vm.accountId)
        compare(item("presetPill").text, "Guard Locked \u2022 5-Hop PQ Mixnet \u2022 Cover On")
        vm.preset = "balanced"
        compare(item("presetPill").text, "Guard Locked \u2022 Balanced Mobile \u2022 PIR Burst")
    }

    function test_aConversationWithoutMessagesSaysSo() {
        vm.clearChatHistory("chat-kaito")
        const r = row("chat-kaito")
        compare(item("rowPreview", r).text, "No messages yet")
        compare(item("rowTime", r).visible, false)
    }

    function test_filterChipsAndSearch() {
        const cases = [
            { chip: "unread",   names: ["Kaito_Relay"] },
            { chip: "groups",   names: ["Signal-Zero Research"] },
            { chip: "archived", names: [] },
            { chip: "all",      names: ["Elena Vance", "Kaito_Relay", "Signal-Zero Research"] },
        ]
        for (const c of cases) {
            clickButton("chip_" + c.chip)
            compare(vm.inboxFilter, c.chip)
            compare(rowNames(), c.names, c.chip)
            compare(item("emptyState").visible, c.names.length === 0, c.chip + " empty state")
            compare(item("chip_" + c.chip).selected, true)
        }
        clickButton("chip_archived")
        const empty = item("emptyState")
        compare(empty.children[0].text, "No conversations here")
        compare(empty.children[1].text, "Tap + in the top bar to add a contact by QR or PQ ID.")
        clickButton("chip_all")

        // Typing filters by name (trimmed, any case) or by account ID.
        mouseClick(item("searchField"))
        typeText(" KAITO ")
        compare(vm.searchQuery, " KAITO ")
        compare(rowNames(), ["Kaito_Relay"])
        item("searchField").selectAll()
        typeText("elena88v4")
        compare(rowNames(), ["Elena Vance"])
        keyClick(Qt.Key_Escape)
        compare(vm.searchQuery, "")
        compare(rowNames().length, 3)

        // Ctrl+F puts the cursor into the search field from anywhere in the inbox.
        item("searchField").focus = false
        mouseClick(item("identityAlias"), 1, 1, Qt.NoButton)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(item("searchField").activeFocus)
    }

    function test_rowActionsFromSwipes_data() {
        return [
            { tag: "pin",     chat: "chat-kaito", side: SwipeDelegate.Left,  action: "pinAction",
              check: () => { compare(rowNames()[1], "Kaito_Relay"); verify(item("pinIcon", row("chat-kaito")).visible)
                             compare(item("pinAction", row("chat-kaito")).text, "Unpin") } },
            { tag: "mute",    chat: "chat-kaito", side: SwipeDelegate.Left,  action: "muteAction",
              check: () => { verify(item("muteIcon", row("chat-kaito")).visible)
                             compare(item("muteAction", row("chat-kaito")).text, "Unmute") } },
            { tag: "archive", chat: "chat-elena", side: SwipeDelegate.Right, action: "archiveAction",
              check: () => { compare(rowNames(), ["Kaito_Relay", "Signal-Zero Research"])
                             vm.inboxFilter = "archived"
                             compare(rowNames(), ["Elena Vance"])
                             row("chat-elena").swipe.open(SwipeDelegate.Right)
                             tryVerify(() => row("chat-elena").swipe.rightItem !== null)
                             compare(item("archiveAction", row("chat-elena")).text, "Unarchive") } },
            { tag: "delete",  chat: "chat-mls",   side: SwipeDelegate.Right, action: "deleteAction",
              check: () => { compare(rowNames(), ["Elena Vance", "Kaito_Relay"])
                             compare(chat("chat-mls").exists, false) } },
        ]
    }

    function test_rowActionsFromSwipes(data) {
        const r = row(data.chat)
        r.swipe.open(data.side)
        tryCompare(r.swipe, "complete", true)
        clickButton(data.action, r)
        data.check()
    }

    function test_rowActionsFromTheContextMenu() {
        const r = row("chat-mls")
        mouseClick(r, r.width / 2, r.height / 2, Qt.RightButton)
        const menu = item("rowMenu", r)
        tryCompare(menu, "opened", true)
        mouseClick(item("pinMenuItem", menu.contentItem))
        compare(chat("chat-mls").isPinned, true)
        compare(rowNames(), ["Elena Vance", "Signal-Zero Research", "Kaito_Relay"])

        const k = row("chat-kaito")
        mouseClick(k, k.width / 2, k.height / 2, Qt.RightButton)
        tryCompare(item("rowMenu", k), "opened", true)
        mouseClick(item("deleteMenuItem", item("rowMenu", k).contentItem))
        compare(rowNames(), ["Elena Vance", "Signal-Zero Research"])
    }

    function test_aFullSwipeOnlyRevealsTheActions() {
        for (const side of ["leading", "trailing"]) {
            const r = row("chat-kaito")
            const from = side === "leading" ? 20 : r.width - 20
            const dx = side === "leading" ? r.width - 40 : -(r.width - 40)
            mouseDrag(r, from, r.height / 2, dx, 0)
            tryCompare(r.swipe, "complete", true)
            const c = chat("chat-kaito")
            compare([c.isPinned, c.isMuted, c.isArchived], [false, false, false], side)
            compare(rowNames().length, 3, side)
            r.swipe.close()
            tryCompare(r.swipe, "position", 0)
        }
    }

    function test_aChangedConversationUpdatesItsRowInPlace() {
        const view = chatList()
        const before = row("chat-kaito")
        let resets = 0
        const onReset = () => resets++
        view.model.modelReset.connect(onReset)
        vm.toggleMute("chat-kaito")
        vm.markChatRead("chat-kaito")
        view.model.modelReset.disconnect(onReset)
        compare(resets, 0)
        compare(row("chat-kaito"), before, "the same delegate shows the changed row")
        verify(item("muteIcon", before).visible)
        compare(item("unreadBadge", before).visible, false)
    }

    function test_choosingARowPushesItsConversation() {
        mouseClick(row("chat-elena"))
        compare(vm.navigationPath, ["chat-elena"])
        tryCompare(root.inbox.stack, "depth", 2)
        tryCompare(root.inbox.stack, "busy", false)
        clickButton("backButton", root.inbox.stack.currentItem)
        compare(vm.navigationPath, [])
        tryCompare(root.inbox.stack, "depth", 1)
    }

    function test_navigationButtonsSetTheirFlags() {
        const cases = [
            { button: "settingsButton",   name: "Settings",             flag: "showSettingsSheet" },
            { button: "addContactButton", name: "Add Contact or Group", flag: "showAddContactSheet" },
            { button: "identityCard",     name: "Local Vault",          flag: "showMyIDSheet" },
            { button: "presetPill",       name: item("presetPill").text, flag: "showMixnetSheet" },
        ]
        for (const c of cases) {
            const b = clickButton(c.button)
            compare(vm[c.flag], true, c.flag)
            compare(b.Accessible.name, c.name)
            tryCompare(root.inbox, "sheetOpen", true)
            // Close it again so the next button is not covered.
            vm[c.flag] = false
            tryCompare(root.inbox, "sheetOpen", false)
        }
        compare(item("lockVaultButton").Accessible.name, "Lock Vault")
        compare(item("privacyBlurButton").Accessible.name, "Toggle Privacy Blur")
    }

    function test_privacyButtonBlursAndUnblurs() {
        const button = item("privacyBlurButton")
        compare(button.symbol, "eye.slash")
        compare(button.tint, PQTheme.text)
        compare(root.contentBlurred, false)

        mouseClick(button)
        compare(vm.manualPrivacyBlur, true)
        compare(vm.isPrivacyBlurred, true)
        compare(button.symbol, "eye")
        compare(button.tint, PQTheme.cyan)
        tryCompare(root, "blurRadius", 18)
        verify(root.contentBlurred)
        // The toast and the lock screen lie outside the blurred layer.
        verify(root.toastLayer.parent === root && root.lockLayer.parent === root)

        mouseClick(button)
        compare(vm.manualPrivacyBlur, false)
        tryCompare(root, "blurRadius", 0)
        compare(root.contentBlurred, false)
    }
}
