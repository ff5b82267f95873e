import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// The conversation screen in the application, on the real state object and its
// manual clock.
HalvornTestCase {
    id: testCase
    name: "Conversation"

    Component {
        id: pageComponent
        ChatDetailView { width: 430; height: 932 }
    }

    // Opens a conversation as a row click does and waits for its page.
    function open(chatId) {
        vm.pushConversation(chatId)
        tryCompare(root.inbox.stack, "busy", false)
        const page = root.inbox.stack.currentItem
        compare(page.chatId, chatId)
        verify(page.available)
        return page
    }
    function list(page) {
        page.messageList.forceLayout()
        return page.messageList
    }
    function bubbleAt(page, row) {
        const view = list(page)
        view.positionViewAtIndex(row, ListView.Contain)
        const bubble = view.itemAtIndex(row)
        verify(bubble !== null, "row " + row + " is laid out")
        return bubble
    }
    function lastBubble(page) { return bubbleAt(page, page.messages.count - 1) }
    function part(parent, name) { return item(name, parent) }
    function status(bubble) { return part(bubble, "statusText") }
    function openBubbleMenu(bubble) {
        mouseClick(bubble.bubbleBox, 12, 12, Qt.RightButton)
        const menu = bubble.isDeleted ? bubble.tombstoneMenu : bubble.menu
        tryCompare(menu, "opened", true)
        return menu
    }
    function chooseFromBubbleMenu(bubble, entryName) {
        const menu = openBubbleMenu(bubble)
        const entry = findChild(menu.contentItem, entryName)
        verify(entry !== null && entry.visible, entryName)
        mouseClick(entry)
        tryCompare(menu, "visible", false)
    }
    // Clicks a part once the page has laid out and drawn what just appeared.
    function tap(page, name) {
        waitForRendering(page)
        const target = part(page, name)
        verify(target.visible && target.width > 0, name + " is shown")
        mouseClick(target)
    }
    function typeIntoComposer(page, text) {
        mouseClick(part(page, "composerField"))
        typeText(text)
    }
    function test_sendingToElenaPlaysTheDeliveryAndTheAnswer() {
        const page = open("chat-elena")
        compare(page.messages.count, 2)
        typeIntoComposer(page, "Hello Elena")
        keyClick(Qt.Key_Return)
        compare(part(page, "composerField").text, "", "the composer is emptied")
        compare(page.messages.count, 3)

        const sent = lastBubble(page)
        compare(sent.text, "Hello Elena")
        verify(sent.isOutgoing)
        verify(/^Local PoW \(\d+ms\) \+ ML-KEM-1024 Sealed\.\.\.$/.test(status(sent).text), status(sent).text)
        compare(status(sent).color, PQTheme.amber)
        compare(part(sent, "proofNote").text, "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \u2022 16 KB cell")
        compare(part(sent, "countdown").text, "\u23F1 1d")
        compare(part(sent, "countdown").color, PQTheme.amber)

        // The timeline from the send, on the manual clock. The same bubble repaints.
        const timeline = [
            { at: 0.36, status: "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", color: PQTheme.amber },
            { at: 1.44, status: "Mixing Hop 5/5 (Poisson Delay)...", color: PQTheme.amber },
            { at: 1.80, status: "In Ephemeral Swarm (TTL 24h)", color: PQTheme.cyan },
            { at: 2.45, status: "Delivered (PQ Ratchet #43)", color: PQTheme.green },
        ]
        let clock = 0
        for (const step of timeline) {
            harness.advance(step.at - clock)
            clock = step.at
            compare(status(sent).text, step.status, "at " + step.at)
            compare(status(sent).color, step.color, "at " + step.at)
            compare(lastBubble(page), sent, "the bubble is updated in place")
            compare(page.messages.count, 3)
        }
        compare(chat("chat-elena").ratchetCounter, 43)

        harness.advance(3.35 - clock)
        compare(page.messages.count, 4)
        const answer = lastBubble(page)
        compare(answer.text, "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly.")
        compare(answer.senderName, "Elena Vance")
        compare(answer.isOutgoing, false)
        compare(status(answer).text, "Delivered (PQ Ratchet #44)")
        compare(status(answer).color, PQTheme.green)
        compare(part(answer, "proofNote").text, "Simulated Peer Reply")
        compare(part(answer, "senderLine").visible, false, "no sender line outside groups")
        compare(chat("chat-elena").ratchetCounter, 43)
        compare(chat("chat-elena").unreadCount, 0, "the open conversation stays read")
    }

    function test_messageRowsChangeOneAtATime() {
        const page = open("chat-kaito")
        const model = page.messages
        const events = []
        const onInserted = (parent, first, last) => events.push("insert " + first + "-" + last)
        const onRemoved = (parent, first, last) => events.push("remove " + first + "-" + last)
        const onChanged = (from, to) => events.push("update " + from.row + "-" + to.row)
        const onReset = () => events.push("reset")
        model.rowsInserted.connect(onInserted)
        model.rowsRemoved.connect(onRemoved)
        model.dataChanged.connect(onChanged)
        model.modelReset.connect(onReset)

        const first = bubbleAt(page, 0)
        vm.sendMessage("ping", "chat-kaito")
        harness.advance(3.35)
        const id = model.get(1).messageId
        vm.deleteMessageForEveryone(id, "chat-kaito")
        vm.deleteMessageForMe(id, "chat-kaito")

        model.rowsInserted.disconnect(onInserted)
        model.rowsRemoved.disconnect(onRemoved)
        model.dataChanged.disconnect(onChanged)
        model.modelReset.disconnect(onReset)
        compare(events, ["insert 1-1", "update 1-1", "update 1-1", "update 1-1", "update 1-1", "insert 2-2",
                         "update 1-1", "remove 1-1"])
        compare(bubbleAt(page, 0), first, "the untouched bubble was never rebuilt")
        compare(model.count, 2)
    }

    function test_listScrollsOnlyWhenTheCountChanges() {
        // Enough messages to scroll, sent while the conversation is closed.
        for (let i = 0; i < 12; ++i)
            vm.sendMessage("Message number " + i + " with enough words to fill most of a line.", "chat-elena")
        harness.advance(0.1)
        const page = open("chat-elena")
        const view = list(page)
        verify(view.contentHeight > view.height, "the list overflows")
        verify(view.atYBeginning, "nothing scrolls when the screen appears")

        // Status changes and a reaction leave the list where it is.
        harness.advance(0.3)
        vm.addReaction("\u{1F44D}", page.messages.get(3).messageId, "chat-elena")
        wait(0)
        compare(view.scrolling, false)
        verify(view.atYBeginning)

        // The answers arriving change the count: the last message comes to the bottom.
        harness.advance(3.35)
        tryVerify(() => view.atYEnd && !view.scrolling, 2000, "scrolled to the answers")

        // Scrolled up, a sent message scrolls down again, a status update does not.
        view.positionViewAtBeginning()
        vm.sendMessage("one more", "chat-elena")
        tryVerify(() => view.atYEnd && !view.scrolling, 2000, "a sent message scrolls")
        view.positionViewAtBeginning()
        const top = view.contentY
        harness.advance(0.36)
        wait(0)
        compare(view.scrolling, false)
        compare(view.contentY, top, "a status change keeps the position")

        // A removal changes the count as well.
        vm.deleteMessageForMe(page.messages.get(page.messages.count - 1).messageId, "chat-elena")
        tryVerify(() => view.atYEnd && !view.scrolling, 2000, "a removal scrolls")
    }

    function test_sendButtonRuleWithBlankDraftAndSampleAttachment() {
        const page = open("chat-kaito")
        const send = part(page, "sendButton")
        const field = part(page, "composerField")
        compare(send.enabled, false)
        compare(send.tint, PQTheme.muted)
        compare(send.symbol, "arrow.up.circle.fill")

        // The field grows from one line to four, then scrolls; the incognito keyboard
        // turns prediction off.
        const frame = part(page, "composerFrame")
        const heights = ["one", "one\ntwo\nthree", "1\n2\n3\n4", "1\n2\n3\n4\n5\n6"].map(t => {
            page.draftText = t
            waitForRendering(page)
            return frame.height
        })
        verify(heights[0] < heights[1] && heights[1] < heights[2], JSON.stringify(heights))
        compare(heights[3], heights[2], "no taller than four lines")
        page.draftText = ""
        compare(field.inputMethodHints & Qt.ImhNoPredictiveText, Qt.ImhNoPredictiveText)
        vm.incognitoKeyboardEnabled = false
        compare(field.inputMethodHints & Qt.ImhNoPredictiveText, 0)

        typeIntoComposer(page, "   ")
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare(field.text, "   \n", "Shift+Enter breaks the line")
        compare(page.draftText, "   \n")
        compare(send.enabled, false, "blank draft: disabled")
        compare(send.tint, PQTheme.muted)
        keyClick(Qt.Key_Return)
        compare(page.messages.count, 1, "Enter sends nothing while disabled")
        compare(field.text, "   \n")

        // The sample entry of the attach button (right-click; a long press on touch).
        for (let i = 0; i < 2; ++i) {
            const previousId = page.conversation.pendingAttachmentId
            mouseClick(part(page, "attachButton"), 10, 10, Qt.RightButton)
            const menu = part(page, "attachMenu")
            tryCompare(menu, "opened", true)
            compare(entries(menu), ["Attach Sample (EXIF-Stripped)"])
            mouseClick(findChild(menu.contentItem, "attachSampleItem"))
            tryCompare(menu, "visible", false)
            verify(page.conversation.pendingAttachmentId !== previousId, "a fresh attachment id each time")
        }
        const notice = part(page, "attachmentNotice")
        verify(notice.visible)
        compare(notice.text, "Attached field_photo_stripped.jpg \u2022 EXIF Stripped \u2022 3\u00D716 KB cells")
        compare(notice.color, PQTheme.green)
        verify(part(page, "pendingStrip").visible)
        compare(send.enabled, true, "a pending attachment enables sending")
        compare(send.tint, PQTheme.cyan)

        mouseClick(send)
        compare(field.text, "")
        compare(page.messages.count, 2)
        const sent = lastBubble(page)
        compare(sent.text, "(Encrypted EXIF-stripped attachment)", "the blank draft went to sendMessage")
        compare(part(sent, "attachmentName").text, "field_photo_stripped.jpg (41 KB)")
        compare(part(sent, "attachmentDetail").text, "EXIF Stripped (GPS/Camera Removed) \u2022 3\u00D716 KB Padded")
        compare(page.conversation.hasPendingAttachment, false)
        compare(part(page, "pendingStrip").visible, false)
        compare(send.enabled, false)
    }

    Component { id: pasteSourceComponent; TextEdit {} }

    function test_aRefusedSendKeepsTheDraftTheReplyAndTheAttachment() {
        const page = open("chat-elena")
        chooseFromBubbleMenu(bubbleAt(page, 0), "menuReply")
        vm.attachSample("chat-elena")
        vm.viewOnceComposerEnabled = true

        // 11,000 characters, pasted: more than one sealed cell holds.
        const source = createTemporaryObject(pasteSourceComponent, testCase, { text: "a".repeat(11000) })
        source.selectAll()
        source.copy()
        mouseClick(part(page, "composerField"))
        keySequence(StandardKey.Paste)
        compare(part(page, "composerField").length, 11000)

        keyClick(Qt.Key_Return)
        compare(vm.toastMessage, "Message exceeds single 16,384-byte PQ-Sphinx cell envelope.")
        compare(page.messages.count, 2, "nothing was sent")
        compare(part(page, "composerField").length, 11000, "the draft stays")
        compare(page.conversation.hasPendingReply, true)
        compare(page.conversation.hasPendingAttachment, true)
        compare(vm.viewOnceComposerEnabled, true)
        verify(part(page, "pendingStrip").visible)

        // Cut down to what fits, it goes, and takes the rest with it.
        page.draftText = "a".repeat(10188)
        keyClick(Qt.Key_Return)
        compare(page.messages.count, 3)
        compare(part(page, "composerField").text, "")
        compare(page.conversation.hasPendingReply, false)
        compare(page.conversation.hasPendingAttachment, false)
        compare(vm.viewOnceComposerEnabled, false)
    }

    function test_replyQuotesSeventyUserPerceivedCharacters() {
        // 200 user-perceived characters, the 70th an emoji with a skin-tone modifier.
        const thumb = "\u{1F44D}\u{1F3FD}"
        const text = "a".repeat(69) + thumb + "b".repeat(130)
        vm.sendMessage(text, "chat-elena")
        const page = open("chat-elena")
        chooseFromBubbleMenu(lastBubble(page), "menuReply")

        const snippet = "a".repeat(69) + thumb
        compare(page.conversation.pendingReplySender, "You")
        compare(page.conversation.pendingReplySnippet, snippet)
        const notice = part(page, "replyNotice")
        verify(notice.visible)
        compare(notice.text, "Replying to You: " + snippet)
        compare(notice.color, PQTheme.cyan)
        // Cut to one line once the strip is laid out.
        tryVerify(() => notice.truncated, 1000, "cut to one line")
        compare(notice.lineCount, 1)

        // The reply travels with the next message and leaves the strip.
        typeIntoComposer(page, "Answer")
        keyClick(Qt.Key_Return)
        compare(part(lastBubble(page), "replyQuoteText").text, "Replying to You: " + snippet)
        compare(page.conversation.hasPendingReply, false)
        compare(part(page, "pendingStrip").visible, false)
    }

    function test_editFillsTheComposerAndCancelKeepsTheText() {
        const page = open("chat-elena")
        const own = bubbleAt(page, 1)
        const original = "Verified your 60-digit Safety Number out-of-band. APNs push is disabled."
        compare(own.text, original)
        chooseFromBubbleMenu(own, "menuEdit")

        const field = part(page, "composerField")
        compare(field.text, original)
        const notice = part(page, "editingNotice")
        verify(notice.visible)
        compare(notice.text, "Editing message: " + original)
        compare(notice.color, PQTheme.amber)
        compare(part(page, "sendButton").symbol, "checkmark.circle.fill")

        tap(page, "cancelPendingButton")
        compare(notice.visible, false)
        compare(part(page, "pendingStrip").visible, false)
        compare(field.text, original, "cancel leaves the text in the composer")
        compare(part(page, "sendButton").symbol, "arrow.up.circle.fill")

        // Editing again and sending changes the message in place.
        chooseFromBubbleMenu(bubbleAt(page, 1), "menuEdit")
        field.selectAll()
        typeText("Safety Number verified")
        keyClick(Qt.Key_Return)
        compare(page.messages.count, 2, "an edit sends nothing new")
        const edited = bubbleAt(page, 1)
        compare(edited.text, "Safety Number verified")
        verify(part(edited, "editedMark").visible)
        compare(page.conversation.isEditing, false)
    }

    function test_pendingStripCancelClearsEverythingButTheDraft() {
        vm.viewOnceComposerEnabled = true
        const page = open("chat-mls")
        // The global view-once switch shows the strip in any conversation.
        verify(part(page, "pendingStrip").visible)
        compare(part(page, "viewOnceNotice").text, "View-Once enabled: self-destructs 5s after recipient opens")
        compare(part(page, "viewOnceNotice").color, PQTheme.red)
        const flame = part(page, "viewOnceButton")
        compare(flame.tint, PQTheme.red)
        compare(flame.Accessible.name, "Toggle View-Once Ephemeral Message")

        chooseFromBubbleMenu(bubbleAt(page, 0), "menuReply")
        vm.attachSample("chat-mls")
        typeIntoComposer(page, "draft")
        const visibleNotices = ["editingNotice", "replyNotice", "attachmentNotice", "viewOnceNotice"]
            .filter(n => part(page, n).visible)
        compare(visibleNotices, ["replyNotice", "attachmentNotice", "viewOnceNotice"])

        tap(page, "cancelPendingButton")
        compare(page.conversation.hasPendingReply, false)
        compare(page.conversation.hasPendingAttachment, false)
        compare(vm.viewOnceComposerEnabled, false)
        compare(part(page, "pendingStrip").visible, false)
        compare(part(page, "composerField").text, "draft")
        compare(flame.tint, PQTheme.muted)
    }

    function test_tombstoneOffersOnlyDeleteForMe() {
        const page = open("chat-elena")
        chooseFromBubbleMenu(bubbleAt(page, 1), "menuDeleteForEveryone")
        const tombstone = bubbleAt(page, 1)
        compare(tombstone.text, "This message was deleted for everyone.")
        const body = part(tombstone, "bodyText")
        verify(body.font.italic)
        compare(body.color, PQTheme.muted)
        compare(part(tombstone, "proofNote").visible, false)
        compare(part(tombstone, "reactionRow").visible, false)
        compare(status(tombstone).text, "Tombstone sent via PQ-Sphinx")
        compare(status(tombstone).color, PQTheme.muted)

        const menu = openBubbleMenu(tombstone)
        compare(menu, tombstone.tombstoneMenu)
        compare(entries(menu), ["Delete for Me"])
        const entry = findChild(menu.contentItem, "menuDeleteForMe")
        mouseClick(entry)
        compare(page.messages.count, 1)
        compare(vm.toastMessage, "Message deleted locally")
    }

    function test_reactingAndCopyingFromTheMenu() {
        const page = open("chat-elena")
        const incoming = bubbleAt(page, 0)   // carries 🔒 1
        for (const choice of [3, 0]) {        // 👀, then 👍
            const menu = openBubbleMenu(incoming)
            const reactMenu = findChild(incoming, "reactMenu")
            reactMenu.open()
            tryCompare(reactMenu, "opened", true)
            mouseClick(reactMenu.itemAt(choice))
            tryCompare(menu, "visible", false)
        }
        const chips = childrenNamed(part(bubbleAt(page, 0), "reactionRow"), "reactionChip")
        compare(chips.map(c => c.label), ["\u{1F440} 1", "\u{1F44D} 1", "\u{1F512} 1"])

        chooseFromBubbleMenu(bubbleAt(page, 0), "menuCopy")
        compare(harness.clipboardText(), bubbleAt(page, 0).text)
        compare(vm.toastMessage, "Message copied (auto-clears in 30s)")
    }

    function test_viewOnceRevealAndRemovalAfterFiveSeconds() {
        const page = open("chat-kaito")
        mouseClick(part(page, "viewOnceButton"))
        compare(vm.viewOnceComposerEnabled, true)
        typeIntoComposer(page, "burn after reading")
        keyClick(Qt.Key_Return)
        compare(vm.viewOnceComposerEnabled, false)

        const sent = lastBubble(page)
        verify(part(sent, "viewOncePlaceholder").visible)
        compare(part(sent, "bodyText").visible, false)
        compare(part(sent, "countdown").visible, false, "no lifetime before it is opened")
        compare(part(sent, "bubbleBackground").borderColor, PQTheme.alpha(PQTheme.red, 0.55))
        const menu = openBubbleMenu(sent)
        compare(entries(menu), ["Reply", "Copy (Auto-Clear)", "React", "Delete for Everyone", "Delete for Me"])
        menu.close()
        tryCompare(menu, "visible", false)

        const id = sent.messageId
        mouseClick(part(sent, "viewOncePlaceholder"))
        const revealed = bubbleAt(page, page.messages.indexOf(id))
        verify(part(revealed, "bodyText").visible)
        compare(part(revealed, "bodyText").text, "burn after reading")
        compare(part(revealed, "countdown").text, "\u23F1 5s")
        compare(part(revealed, "countdown").color, PQTheme.red)

        harness.advance(4)
        verify(page.messages.indexOf(id) >= 0, "still there after 4 s")
        compare(part(bubbleAt(page, page.messages.indexOf(id)), "countdown").text, "\u23F1 1s")
        harness.advance(1)
        compare(page.messages.indexOf(id), -1, "gone at the tick 5 s after opening")
    }

    function test_countdownFollowsTheSweepAcrossTenSeconds() {
        const page = open("chat-kaito")
        vm.updateTimer("30s", "chat-kaito")
        // The sweep ticks (and moves nowDate) once a second from the start. One
        // message expires 10.9 s after the twentieth tick, the other 11.0 s after it.
        harness.advance(0.9)
        vm.sendMessage("expires at 30.9", "chat-kaito")
        harness.advance(0.1)
        vm.sendMessage("expires at 31", "chat-kaito")
        const rows = page.messages.count
        harness.advance(18)
        compare(part(bubbleAt(page, rows - 2), "countdown").text, "\u23F1 11s")
        compare(part(bubbleAt(page, rows - 2), "countdown").color, PQTheme.amber)
        harness.advance(1)
        const early = bubbleAt(page, rows - 2)
        const late = bubbleAt(page, rows - 1)
        compare(early.text, "expires at 30.9")
        compare(part(early, "countdown").text, "\u23F1 10s")
        compare(part(early, "countdown").color, PQTheme.red)
        compare(part(late, "countdown").text, "\u23F1 11s")
        compare(part(late, "countdown").color, PQTheme.amber)
    }

    function test_headerStripBannerAndTimerMenu() {
        const page = open("chat-kaito")
        compare(part(page, "navigationTitle").text, "Kaito_Relay")
        compare(part(page, "algorithmBadge").text, "PQXDH")
        compare(part(page, "algorithmBadge").tint, PQTheme.cyan)
        const capsule = part(page, "verificationCapsule")
        compare(capsule.text, "Unverified")
        compare(capsule.symbol, "exclamationmark.shield")
        compare(capsule.tint, PQTheme.amber)
        const banner = part(page, "unverifiedBanner")
        verify(banner.visible)
        compare(part(page, "unverifiedText").text, "Identity key unverified. Compare 60-digit Safety Number or scan QR.")
        compare(part(page, "unverifiedText").color, Qt.rgba(253 / 255, 230 / 255, 138 / 255, 1))
        mouseClick(part(page, "verifyButton"))
        compare(vm.verifySheetChatID, "chat-kaito")
        vm.verifySheetChatID = ""
        mouseClick(capsule)
        compare(vm.verifySheetChatID, "chat-kaito")
        vm.verifySheetChatID = ""
        vm.toggleVerification("chat-kaito")
        compare(banner.visible, false)
        compare(capsule.text, "Verified")
        compare(capsule.symbol, "checkmark.shield.fill")
        compare(capsule.tint, PQTheme.green)

        const timer = part(page, "timerMenuButton")
        compare(timer.text, "TTL 1h")
        mouseClick(timer)
        const menu = part(page, "timerMenu")
        tryCompare(menu, "opened", true)
        compare(entries(menu), ["Timer: Off", "Timer: 10s", "Timer: 30s", "Timer: 5m", "Timer: 1h", "Timer: 24h", "Timer: 7d"])
        const checked = []
        for (let i = 0; i < menu.count; ++i) if (menu.itemAt(i).icon.name === "checkmark") checked.push(menu.itemAt(i).text)
        compare(checked, ["Timer: 1h"])
        mouseClick(menu.itemAt(5))
        tryCompare(menu, "visible", false)
        compare(chat("chat-kaito").disappearingTimer, "24h")
        compare(timer.text, "TTL 24h")

        // The toolbar.
        mouseClick(part(page, "mixnetButton"))
        compare(vm.showMixnetSheet, true)
        vm.showMixnetSheet = false
        const options = part(page, "chatOptionsButton")
        compare(options.Accessible.name, "Chat Options")
        mouseClick(options)
        compare(page.showChatInfoSheet, true)
        const sheet = part(page, "chatInfoSheet")
        tryVerify(() => sheet.content !== null)
        compare(sheet.content.chatId, "chat-kaito")
        compare(sheet.content.viewModel, vm)
        sheet.content.dismissRequested()
        compare(page.showChatInfoSheet, false)
        mouseClick(options)
        tryVerify(() => sheet.content !== null)
        sheet.dismissRequested()
        compare(page.showChatInfoSheet, false)
        mouseClick(options)
        tryVerify(() => sheet.content !== null)
        keyClick(Qt.Key_Escape)
        compare(page.showChatInfoSheet, false, "Esc closes it")
    }

    function test_blockedConversationShowsTheBlockedRow() {
        const page = open("chat-kaito")
        verify(part(page, "composer").visible)
        compare(part(page, "blockedRow").visible, false)
        vm.toggleBlock("chat-kaito")
        verify(part(page, "blockedRow").visible)
        compare(part(page, "composer").visible, false)
        compare(part(page, "blockedText").text, "Contact blocked \u2014 messages cannot be sent.")
        compare(part(page, "blockedText").color, PQTheme.muted)
        const unblock = part(page, "unblockButton")
        compare(unblock.text, "Unblock")
        mouseClick(unblock)
        compare(chat("chat-kaito").isBlocked, false)
        compare(vm.toastMessage, "Contact unblocked")
        verify(part(page, "composer").visible)
    }

    function test_unavailableWhenTheConversationGoesWhileShown() {
        const page = createTemporaryObject(pageComponent, testCase, { viewModel: vm, chatId: "chat-kaito" })
        verify(page.available)
        verify(part(page, "conversationContent").visible)
        vm.deleteChat("chat-kaito")
        compare(page.available, false)
        const text = part(page, "unavailableText")
        verify(text.visible)
        compare(text.text, "Conversation deleted or unavailable.")
        compare(text.color, PQTheme.muted)
        compare(part(page, "conversationContent").visible, false, "no title, toolbar or composer")
        verify(part(page, "backButton").visible, "the stack's way back stays")
        compare(page.messages.count, 0)

        const missing = createTemporaryObject(pageComponent, testCase, { viewModel: vm, chatId: "chat-nobody" })
        compare(missing.available, false)
        verify(part(missing, "unavailableText").visible)

        // In the application, deleting the open conversation also closes its page.
        open("chat-elena")
        vm.deleteChat("chat-elena")
        compare(vm.navigationPath, [])
        tryCompare(root.inbox.stack, "depth", 1)
    }

    function test_markChatReadOncePerAppearance() {
        compare(chat("chat-kaito").unreadCount, 1)
        const page = open("chat-kaito")
        compare(chat("chat-kaito").unreadCount, 0, "read on appearing")

        // Whatever happens while it stays open, it is not marked read again.
        harness.setUnreadCount("chat-kaito", 3)
        vm.sendMessage("while open", "chat-kaito")
        harness.advance(4)
        vm.toggleMute("chat-kaito")
        compare(chat("chat-kaito").unreadCount, 3)

        // Covered by another conversation and uncovered again: a new appearance.
        vm.pushConversation("chat-elena")
        tryCompare(root.inbox.stack, "busy", false)
        compare(chat("chat-kaito").unreadCount, 3)
        vm.popConversation()
        tryCompare(root.inbox.stack, "busy", false)
        compare(root.inbox.stack.currentItem.chatId, "chat-kaito")
        compare(chat("chat-kaito").unreadCount, 0)
    }

    function test_pickedPhotoIsLoadedAndAttached() {
        const page = open("chat-elena")
        const loader = part(page, "photoLoader")
        // A file that cannot be read: nothing attached, no notice, the selection stays.
        const missing = Qt.resolvedUrl("../data/images/no-such-photo.jpg")
        const failed = spy(loader, "failed")
        page.selectedPhotoItem = missing
        tryCompare(failed, "count", 1)
        compare(page.conversation.hasPendingAttachment, false)
        compare(vm.hasToast, false)
        compare(page.selectedPhotoItem, missing)

        // A real photo: stripped, attached as "photo_clean.jpg", the selection cleared.
        page.selectedPhotoItem = Qt.resolvedUrl("../data/images/tagged.jpg")
        tryVerify(() => page.conversation.hasPendingAttachment)
        compare(page.conversation.pendingAttachmentFilename, "photo_clean.jpg")
        compare(vm.toastMessage, "Image EXIF/GPS stripped & padded")
        compare(page.selectedPhotoItem.toString(), "")
        verify(part(page, "attachmentNotice").text.startsWith("Attached photo_clean.jpg \u2022 EXIF Stripped \u2022 1\u00D716 KB cells"))
    }
}
