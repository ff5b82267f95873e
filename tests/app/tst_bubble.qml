import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// The message bubble on its own: a pure function of its message, clock and group
// flag, whose actions leave through its signals.
HalvornTestCase {
    id: testCase
    name: "MessageBubble"
    height: 600
    withRoot: false

    readonly property real now: Date.UTC(2025, 0, 15, 9, 30, 0)
    property Item current: null

    function cleanup() { current = null }
    Component {
        id: bubbleComponent
        MessageBubbleView { width: 400 }
    }

    // A message as the list model's roles give it, from the record's fields with
    // `fields` overriding them (an absent optional is null).
    function message(fields) {
        const m = {
            id: "6F1C2E7A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",
            isOutgoing: false, senderName: "Elena Vance", text: "Cells are padded to 16 KB.",
            timestamp: "09:14", statusText: "Delivered (PQ Ratchet #40)", stage: "delivered",
            replyQuote: null, attachment: null, reactions: [], cryptoProofNote: null, expiresAt: null,
            isViewOnce: false, isRevealed: false, isDeletedForEveryone: false, isEdited: false
        }
        for (const key in fields) m[key] = fields[key]
        return {
            messageId: m.id, isOutgoing: m.isOutgoing, senderName: m.senderName, text: m.text,
            timestamp: m.timestamp, statusText: m.statusText, stage: m.stage,
            hasReplyQuote: m.replyQuote !== null,
            replySender: m.replyQuote ? m.replyQuote.sender : "",
            replySnippet: m.replyQuote ? m.replyQuote.snippet : "",
            hasAttachment: m.attachment !== null,
            attachmentFilename: m.attachment ? m.attachment.filename : "",
            attachmentCleanBytes: m.attachment ? m.attachment.cleanBytes : 0,
            attachmentCellCount: m.attachment ? m.attachment.cellCount : 0,
            reactions: m.reactions,
            hasCryptoProofNote: m.cryptoProofNote !== null,
            cryptoProofNote: m.cryptoProofNote ?? "",
            hasExpiry: m.expiresAt !== null,
            expiresAt: m.expiresAt ?? 0,
            isViewOnce: m.isViewOnce, isRevealed: m.isRevealed,
            isDeletedForEveryone: m.isDeletedForEveryone, isEdited: m.isEdited
        }
    }
    function bubble(fields, extra) {
        const properties = message(fields)
        properties.nowDate = new Date(now)
        for (const key in extra) properties[key] = extra[key]
        // One bubble at a time: the menus open on a press anywhere on a bubble.
        if (current !== null) {
            current.visible = false   // destroy() takes effect later
            current.destroy()
        }
        const b = createTemporaryObject(bubbleComponent, testCase, properties)
        verify(b !== null)
        current = b
        return b
    }
    function part(b, name) {
        const found = findChild(b, name)
        verify(found !== null, "found " + name)
        return found
    }
    function openMenuByRightClick(b) {
        const box = b.bubbleBox
        mouseClick(box, 12, 12, Qt.RightButton)
        const menu = b.isDeleted ? b.tombstoneMenu : b.menu
        tryCompare(menu, "opened", true)
        return menu
    }

    function test_formatCountdown() {
        const b = bubble({})
        const cases = [[0, "0s"], [59, "59s"], [60, "1m"], [3599, "59m"], [3600, "1h"],
                       [86399, "23h"], [86400, "1d"], [604800, "7d"]]
        for (const [seconds, text] of cases) compare(b.formatCountdown(seconds), text, String(seconds))
    }

    function test_countdownTextAndColourAroundTenSeconds() {
        const cases = [
            { after: 11000,  text: "\u23F1 11s", color: PQTheme.amber },
            { after: 10900,  text: "\u23F1 10s", color: PQTheme.red },
            { after: 10000,  text: "\u23F1 10s", color: PQTheme.red },
            { after: 3600500, text: "\u23F1 1h", color: PQTheme.amber },
            { after: -4200,  text: "\u23F1 0s",  color: PQTheme.red },   // expired, still on screen
        ]
        for (const c of cases) {
            const b = bubble({ expiresAt: now + c.after })
            const countdown = part(b, "countdown")
            verify(countdown.visible)
            compare(countdown.text, c.text, String(c.after))
            compare(countdown.color, c.color, String(c.after))
        }
        compare(part(bubble({}), "countdown").visible, false, "no expiry, no countdown")

        // The countdown follows the clock it is given.
        const b = bubble({ expiresAt: now + 12000 })
        compare(part(b, "countdown").text, "\u23F1 12s")
        b.nowDate = new Date(now + 1500)
        compare(part(b, "countdown").text, "\u23F1 10s")
        compare(part(b, "countdown").color, PQTheme.red)
    }

    function test_attachmentCard() {
        const cases = [
            { bytes: 42800, cells: 3, name: "field_photo_stripped.jpg (41 KB)",
              detail: "EXIF Stripped (GPS/Camera Removed) \u2022 3\u00D716 KB Padded" },
            { bytes: 1023, cells: 1, name: "photo_clean.jpg (0 KB)",
              detail: "EXIF Stripped (GPS/Camera Removed) \u2022 1\u00D716 KB Padded" },
        ]
        for (const c of cases) {
            const filename = c.name.substring(0, c.name.indexOf(" ("))
            const b = bubble({ attachment: { id: "A", filename: filename, cleanBytes: c.bytes, cellCount: c.cells } })
            verify(part(b, "attachmentCard").visible)
            compare(part(b, "attachmentName").text, c.name)
            compare(part(b, "attachmentDetail").text, c.detail)
            compare(part(b, "attachmentDetail").color, PQTheme.green)
        }
        compare(part(bubble({}), "attachmentCard").visible, false)
    }

    function test_reactionChipsInCodePointOrder() {
        // The list model hands reactions over in code-point order; the chips keep it.
        const b = bubble({ reactions: [{ text: "\u{1F44D}", count: 3 }, { text: "\u{1F512}", count: 1 }] })
        const row = part(b, "reactionRow")
        verify(row.visible)
        const chips = childrenNamed(row, "reactionChip")
        compare(chips.map(c => c.label), ["\u{1F44D} 3", "\u{1F512} 1"])
        compare(chips[0].children[0].children[0].font.family, PQTheme.emojiFamily)
        compare(part(bubble({}), "reactionRow").visible, false)
    }

    function test_partsByKindOfMessage() {
        const cases = [
            { what: "incoming in a group", fields: {}, group: true,
              sender: true, outline: PQTheme.border, italic: false, textColor: PQTheme.text },
            { what: "incoming one-to-one", fields: {}, group: false,
              sender: false, outline: PQTheme.border, italic: false, textColor: PQTheme.text },
            { what: "outgoing in a group", fields: { isOutgoing: true, senderName: "You" }, group: true,
              sender: false, outline: PQTheme.borderStrong, italic: false, textColor: PQTheme.text },
            { what: "view-once, revealed", fields: { isOutgoing: true, isViewOnce: true, isRevealed: true }, group: false,
              sender: false, outline: PQTheme.alpha(PQTheme.red, 0.55), italic: false, textColor: PQTheme.text },
            { what: "tombstone", fields: { isDeletedForEveryone: true, text: "This message was deleted for everyone.",
                                           cryptoProofNote: "Simulated Peer Reply", stage: "system" }, group: false,
              sender: false, outline: PQTheme.border, italic: true, textColor: PQTheme.muted },
        ]
        for (const c of cases) {
            const b = bubble(c.fields, { isGroup: c.group })
            compare(part(b, "senderLine").visible, c.sender, c.what + ": sender line")
            compare(part(b, "bubbleBackground").borderColor, c.outline, c.what + ": outline")
            const body = part(b, "bodyText")
            verify(body.visible, c.what + ": body")
            compare(body.text, b.text)
            compare(body.font.italic, c.italic, c.what + ": italic")
            compare(body.color, c.textColor, c.what + ": text colour")
        }
        compare(part(bubble({}, { isGroup: true }), "senderLine").text, "Elena Vance")

        // Outgoing bubbles sit at the trailing edge and carry the gradient.
        const mine = bubble({ isOutgoing: true })
        compare(mine.bubbleBox.x + mine.bubbleBox.width, mine.width)
        compare(part(mine, "bubbleBackground").startColor, PQTheme.alpha(PQTheme.cyan, 0.24))
        compare(part(mine, "bubbleBackground").endColor, PQTheme.alpha(PQTheme.violet, 0.24))
        compare(bubble({}).bubbleBox.x, 0)

        // The protection note is shown, except on a tombstone.
        compare(part(bubble({ cryptoProofNote: "Simulated Peer Reply" }), "proofNote").visible, true)
        compare(part(bubble({ cryptoProofNote: "Simulated Peer Reply", isDeletedForEveryone: true }), "proofNote").visible, false)

        // The reply quote and the status line.
        const answered = bubble({ replyQuote: { sender: "You", snippet: "Verified" }, isEdited: true, stage: "mixing",
                                  statusText: "Mixing Hop 2/5 (16 KB PQ-Sphinx)..." })
        compare(part(answered, "replyQuoteText").text, "Replying to You: Verified")
        verify(part(answered, "editedMark").visible)
        compare(part(answered, "editedMark").text, "(edited)")
        compare(part(answered, "timestamp").text, "09:14")
        compare(part(answered, "statusText").text, "Mixing Hop 2/5 (16 KB PQ-Sphinx)...")
        compare(part(bubble({}), "editedMark").visible, false)
        compare(part(bubble({}), "replyQuote").visible, false)
    }

    function test_statusColourByStage() {
        const cases = [["mixing", PQTheme.amber], ["swarm", PQTheme.cyan],
                       ["delivered", PQTheme.green], ["system", PQTheme.muted]]
        for (const [stage, color] of cases)
            compare(part(bubble({ stage: stage }), "statusText").color, color, stage)
    }

    function test_unrevealedViewOnceShowsOnlyThePlaceholder() {
        for (const outgoing of [false, true]) {
            const b = bubble({ isViewOnce: true, isRevealed: false, isOutgoing: outgoing, text: "the secret" })
            compare(part(b, "bodyText").visible, false)
            verify(part(b, "bodyText").text.indexOf("the secret") < 0, "the text is not drawn")
            const placeholder = part(b, "viewOncePlaceholder")
            verify(placeholder.visible)
            compare(part(b, "viewOnceLabel").text, "View-Once Message \u2022 Tap to Reveal (5s burn)")
            compare(part(b, "bubbleBackground").borderColor, PQTheme.alpha(PQTheme.red, 0.55))
            const revealed = spy(b, "revealViewOnce")
            mouseClick(placeholder)
            compare(revealed.count, 1)
        }
    }

    function test_menuEntriesByKindOfMessage() {
        const all = ["Reply", "Copy (Auto-Clear)", "Edit Message", "React", "Delete for Everyone", "Delete for Me"]
        const cases = [
            { what: "outgoing", fields: { isOutgoing: true }, entries: all },
            { what: "incoming", fields: {}, entries: ["Reply", "Copy (Auto-Clear)", "React", "Delete for Me"] },
            { what: "outgoing view-once", fields: { isOutgoing: true, isViewOnce: true },
              entries: ["Reply", "Copy (Auto-Clear)", "React", "Delete for Everyone", "Delete for Me"] },
            { what: "incoming view-once", fields: { isViewOnce: true },
              entries: ["Reply", "Copy (Auto-Clear)", "React", "Delete for Me"] },
            { what: "tombstone", fields: { isOutgoing: true, isDeletedForEveryone: true }, entries: ["Delete for Me"] },
        ]
        for (const c of cases) {
            const b = bubble(c.fields)
            const menu = openMenuByRightClick(b)
            compare(entries(menu), c.entries, c.what)
            menu.close()
            tryCompare(menu, "visible", false)
        }
    }

    function test_menuActionsLeaveThroughTheSignals() {
        const cases = [
            { entry: "menuReply", signal: "reply" },
            { entry: "menuCopy", signal: "copy" },
            { entry: "menuEdit", signal: "edit" },
            { entry: "menuDeleteForEveryone", signal: "deleteForEveryone" },
            { entry: "menuDeleteForMe", signal: "deleteForMe" },
        ]
        for (const c of cases) {
            const b = bubble({ isOutgoing: true })
            const emitted = spy(b, c.signal)
            const menu = openMenuByRightClick(b)
            const entry = findChild(menu.contentItem, c.entry)
            verify(entry !== null, c.entry)
            mouseClick(entry)
            compare(emitted.count, 1, c.signal)
            tryCompare(menu, "visible", false)
        }
    }

    function test_reactSubmenuOffersTheFiveEmojiInColour() {
        const b = bubble({})
        const reacted = spy(b, "react")
        const menu = openMenuByRightClick(b)
        const reactMenu = findChild(b, "reactMenu")
        reactMenu.open()
        tryCompare(reactMenu, "opened", true)
        const choices = []
        for (let i = 0; i < reactMenu.count; ++i) {
            const entry = reactMenu.itemAt(i)
            choices.push(entry.text)
            compare(entry.font.family, PQTheme.emojiFamily)
        }
        compare(choices, ["\u{1F44D}", "\u{1F512}", "\u26A1", "\u{1F440}", "\u2764\uFE0F"])
        mouseClick(reactMenu.itemAt(4))
        compare(reacted.count, 1)
        compare(reacted.signalArguments[0][0], "\u2764\uFE0F")
        tryCompare(menu, "visible", false)
    }

    function test_longPressOpensTheMenu() {
        const b = bubble({ isOutgoing: true })
        mousePress(b.bubbleBox, 20, 12)
        // The gesture's own threshold decides; poll until it has fired.
        tryVerify(() => b.menu !== null && b.menu.opened, 3000)
        mouseRelease(b.bubbleBox, 20, 12)
        verify(b.menu.opened)
    }
}
