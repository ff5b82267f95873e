import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

HalvornTestCase {
    id: chatInfoTest
    name: "ChatInfo"

    readonly property string invalidEnvelopeText: "Invalid or corrupted hvn-sealed:v1:... envelope for this device's ML-KEM-1024 key."
    readonly property string authenticationFailureText: "ChaCha20-Poly1305 authentication failed: the message was altered or sealed for another key."

    // Presents the sheet as the conversation screen does: a sheet that closes when
    // its content asks.
    Component {
        id: presenterComponent
        Item {
            id: host
            required property MessengerBridge bridge
            required property string chatId
            readonly property alias sheet: sheet
            anchors.fill: parent
            z: 5
            PQSheet {
                id: sheet
                anchors.fill: parent
                source: "qrc:/qt/qml/Halvorn/ChatInfoSheetView.qml"
                properties: ({ viewModel: host.bridge, chatId: host.chatId })
                onDismissRequested: presented = false
            }
            Connections {
                target: sheet.content
                ignoreUnknownSignals: true
                function onDismissRequested() { sheet.presented = false }
            }
        }
    }
    Component {
        id: identityComponent
        IdentityPresenter {}
    }

    property Item presenter: null

    // The chat info sheet of `chatId` on `bridge` (default: the test's state object),
    // once it has come all the way up.
    function openChatInfo(chatId, bridge) {
        presenter = createTemporaryObject(presenterComponent, root,
                                          { bridge: bridge === undefined ? vm : bridge, chatId: chatId })
        const sheet = presenter.sheet
        sheet.presented = true
        tryVerify(() => sheet.content !== null, 3000, "loaded")
        const content = sheet.content
        tryVerify(() => Math.abs(content.mapToItem(root, 0, content.height).y - root.height) < 0.5, 3000, "at rest")
        return content
    }

    function bundleOf(bridge) {
        const identity = createTemporaryObject(identityComponent, chatInfoTest, { viewModel: bridge })
        return identity.contactBundle
    }

    function setField(name, text, sheet) {
        const field = item(name, sheet)
        field.text = text
        return field
    }

    function epochLine(conversation) { return conversation.algorithmBadge + " \u2022 Ratchet Epoch #" + conversation.ratchetCounter }

    function test_peerIdentityAndCopy() {
        const sheet = openChatInfo("chat-kaito")
        const kaito = chat("chat-kaito")
        compare(item("peerName", sheet).text, "Kaito_Relay")
        compare(item("peerAccountId", sheet).text, kaito.accountId)
        compare(item("peerEpochLine", sheet).text, epochLine(kaito))

        clickInForm("copyPeerIdButton", sheet)
        compare(vm.clipboardText(), kaito.accountId)
        compare(vm.toastMessage, "Copied Peer ID (auto-clears in 30s)")
    }

    function test_verificationClosesThenOpensTheVerificationSheet_data() {
        return [
            { tag: "verified", chatId: "chat-elena", label: "Safety Number Verified", symbol: "checkmark.shield.fill", tint: PQTheme.green },
            { tag: "unverified", chatId: "chat-kaito", label: "Verify Safety Number / QR", symbol: "exclamationmark.shield", tint: PQTheme.amber },
        ]
    }
    function test_verificationClosesThenOpensTheVerificationSheet(data) {
        const sheet = openChatInfo(data.chatId)
        const button = item("safetyNumberButton", sheet)
        compare(button.text, data.label)
        compare(button.symbol, data.symbol)
        compare(button.tint, data.tint)
        clickInForm("safetyNumberButton", sheet)
        compare(presenter.sheet.presented, false)
        compare(vm.verifySheetChatID, data.chatId)
    }

    function test_disappearingTimerOptions() {
        const sheet = openChatInfo("chat-kaito")
        const picker = item("timerPicker", sheet)
        const menu = item("disappearingTimerMenu", sheet)
        mouseClick(picker)
        tryCompare(menu, "opened", true)
        const titles = []
        for (let i = 0; i < menu.count; ++i) titles.push(menu.itemAt(i).text)
        compare(titles, ["Off", "10s auto-delete", "30s auto-delete", "5m auto-delete",
                         "1h auto-delete", "24h auto-delete", "7d auto-delete"])

        const cases = [
            { option: 0, stored: "Off", shown: "Off" },
            { option: 1, stored: "10s", shown: "10s auto-delete" },
            { option: 6, stored: "7d", shown: "7d auto-delete" },
        ]
        for (const c of cases) {
            if (!menu.opened) {
                mouseClick(picker)
                tryCompare(menu, "opened", true)
            }
            mouseClick(menu.itemAt(c.option))
            compare(chat("chat-kaito").disappearingTimer, c.stored)
            compare(item("timerValue", sheet).text, c.shown)
            tryCompare(menu, "opened", false)
        }
    }

    function test_switchesCallTheirToggles_data() {
        return [
            { tag: "pin", name: "pinSwitch", flag: "isPinned", toggle: "togglePin", toasts: [] },
            { tag: "mute", name: "muteSwitch", flag: "isMuted", toggle: "toggleMute", toasts: [] },
            { tag: "archive", name: "archiveSwitch", flag: "isArchived", toggle: "toggleArchive", toasts: [] },
            { tag: "block", name: "blockSwitch", flag: "isBlocked", toggle: "toggleBlock",
              toasts: ["Contact blocked", "Contact unblocked"] },
        ]
    }
    function test_switchesCallTheirToggles(data) {
        const sheet = openChatInfo("chat-kaito")
        const toggle = item(data.name, sheet)
        const before = chat("chat-kaito")[data.flag]
        compare(toggle.isOn, before)
        for (let i = 0; i < 2; ++i) {
            clickInForm(data.name, sheet)
            const expected = i === 0 ? !before : before
            compare(chat("chat-kaito")[data.flag], expected, "flag after click " + (i + 1))
            compare(toggle.isOn, expected, "switch after click " + (i + 1))
            if (data.toasts.length > 0) compare(vm.toastMessage, data.toasts[i])
        }
        // The switch follows changes made elsewhere, too.
        vm[data.toggle]("chat-kaito")
        compare(toggle.isOn, !before)
    }

    function test_rotateShowsTheNewEpoch() {
        const sheet = openChatInfo("chat-kaito")
        const before = chat("chat-kaito").ratchetCounter
        clickInForm("rotateRatchetButton", sheet)
        const kaito = chat("chat-kaito")
        compare(kaito.ratchetCounter, before + 1)
        compare(item("peerEpochLine", sheet).text, epochLine(kaito))
        verify(item("peerEpochLine", sheet).text.endsWith("#" + (before + 1)))
        compare(vm.toastMessage, "PQ Ratchet rotated")
        compare(kaito.lastMessageText, "Forced ML-KEM-1024 + X25519 ratchet rotation complete (PCS Epoch #" + (before + 1) + ").")
    }

    function test_clearAsksFirstAndKeepsTheSheetOpen() {
        const sheet = openChatInfo("chat-elena")
        verify(chat("chat-elena").hasMessages)
        const confirmation = item("clearConfirmation", sheet)
        clickInForm("clearHistoryButton", sheet)
        verify(confirmation.visible)
        compare(sheet.confirmClear, true)
        compare(item("confirmAction", confirmation).text, "Clear All Messages")
        compare(confirmation.title, "Clear all messages in this chat?")

        // Cancelling does nothing but close the dialog.
        clickButton("confirmCancel", confirmation)
        verify(!confirmation.visible)
        compare(sheet.confirmClear, false)
        verify(chat("chat-elena").hasMessages)

        clickInForm("clearHistoryButton", sheet)
        clickButton("confirmAction", confirmation)
        compare(chat("chat-elena").hasMessages, false)
        compare(vm.toastMessage, "Chat history wiped")
        compare(sheet.confirmClear, false)
        verify(!confirmation.visible)
        compare(presenter.sheet.presented, true)
        verify(item("chatInfoForm", sheet).visible)
    }

    function test_deleteClosesTheSheetAndTheConversation() {
        vm.pushConversation("chat-kaito")
        compare(vm.navigationPath, ["chat-kaito"])
        const sheet = openChatInfo("chat-kaito")
        const confirmation = item("deleteConfirmation", sheet)
        clickInForm("deleteConversationButton", sheet)
        verify(confirmation.visible)
        compare(confirmation.title, "Delete this conversation permanently?")
        compare(item("confirmAction", confirmation).text, "Delete Conversation")
        // Esc dismisses the dialog without deleting.
        keyClick(Qt.Key_Escape)
        compare(sheet.confirmDelete, false)
        compare(chat("chat-kaito").name, "Kaito_Relay")

        clickInForm("deleteConversationButton", sheet)
        clickButton("confirmAction", confirmation)
        compare(presenter.sheet.presented, false)
        compare(chat("chat-kaito").exists, false)
        compare(vm.navigationPath, [])
        compare(vm.chatList.indexOf("chat-kaito"), -1)
        compare(vm.toastMessage, "Conversation deleted")
    }

    function test_aMissingConversationLeavesOnlyTheBar() {
        const sheet = openChatInfo("chat-kaito")
        verify(item("chatInfoForm", sheet).visible)
        vm.deleteChat("chat-kaito")
        verify(!item("chatInfoForm", sheet).visible)
        compare(item("sheetBarAction", sheet).text, "Done")
        clickButton("sheetBarAction", sheet)
        compare(presenter.sheet.presented, false)
    }

    function test_envelopeExchangeBetweenTwoIdentities() {
        const alice = vm
        const bob = harness.createViewModel()
        const carol = harness.createViewModel()

        // Alice adds Bob from his bundle and seals a message in that chat's options.
        verify(alice.addContact(bundleOf(bob), "Bob"))
        const bobChat = alice.navigationPath[0]
        compare(chat(bobChat, alice).algorithmBadge, "PQXDH Ready")
        const aliceSheet = openChatInfo(bobChat, alice)
        const secret = "Meet at the north gate \u2014 🌲 at 06:00\nbring the key"
        setField("envelopePlaintextField", secret, aliceSheet)
        clickInForm("sealEnvelopeButton", aliceSheet)
        const envelope = aliceSheet.envelopeOutput
        verify(envelope.startsWith("hvn-sealed:v1:"), envelope.slice(0, 20))
        compare(alice.clipboardText(), envelope)
        compare(alice.toastMessage, "Sealed envelope copied (auto-clears in 30s)")
        const shown = item("envelopeOutput", aliceSheet)
        verify(shown.visible)
        compare(shown.text, envelope)
        compare(shown.color, PQTheme.aqua)
        // At most three lines of it; the rest is cut off.
        tryVerify(() => shown.truncated && shown.lineCount === 3, 3000, "three lines")
        // Sealed to Bob, it does not open on Alice's own device.
        setField("envelopeInputField", envelope, aliceSheet)
        clickInForm("decryptEnvelopeButton", aliceSheet)
        compare(aliceSheet.decryptedPreview, "Error: " + authenticationFailureText)
        presenter.destroy()

        // Bob pastes it (with the line break a chat app may add) and reads it.
        const bobSheet = openChatInfo("chat-kaito", bob)
        setField("envelopeInputField", envelope + "\n", bobSheet)
        clickInForm("decryptEnvelopeButton", bobSheet)
        compare(bobSheet.decryptedPreview, secret)
        compare(item("decryptedPreview", bobSheet).text, secret)
        verify(item("decryptedPreview", bobSheet).visible)
        compare(bob.toastMessage, "Decrypted with local ML-KEM-1024 key")
        presenter.destroy()

        // Carol holds other keys: the inline error, no toast.
        const carolSheet = openChatInfo("chat-kaito", carol)
        setField("envelopeInputField", envelope, carolSheet)
        clickInForm("decryptEnvelopeButton", carolSheet)
        compare(carolSheet.decryptedPreview, "Error: " + authenticationFailureText)
        compare(carol.hasToast, false)
        presenter.destroy()

        // An empty message field seals the fixed test text.
        const again = openChatInfo(bobChat, alice)
        clickInForm("sealEnvelopeButton", again)
        const secretCheck = again.envelopeOutput
        verify(secretCheck.startsWith("hvn-sealed:v1:") && secretCheck !== envelope)
        presenter.destroy()
        const bobAgain = openChatInfo("chat-kaito", bob)
        setField("envelopeInputField", secretCheck, bobAgain)
        clickInForm("decryptEnvelopeButton", bobAgain)
        compare(bobAgain.decryptedPreview, "Secret check")
    }

    function test_withoutABundleTheEnvelopeOpensHereFromTheClipboard() {
        const sheet = openChatInfo("chat-kaito")
        setField("envelopePlaintextField", "note to self", sheet)
        clickInForm("sealEnvelopeButton", sheet)
        const envelope = sheet.envelopeOutput
        verify(envelope.startsWith("hvn-sealed:v1:"))
        compare(vm.clipboardText(), envelope)

        // An empty input field reads the clipboard.
        compare(item("envelopeInputField", sheet).text, "")
        clickInForm("decryptEnvelopeButton", sheet)
        compare(sheet.decryptedPreview, "note to self")
        compare(vm.toastMessage, "Decrypted with local ML-KEM-1024 key")

        // Once the clipboard has cleared itself there is nothing to open.
        harness.advance(31)
        compare(vm.clipboardText(), undefined)
        clickInForm("decryptEnvelopeButton", sheet)
        compare(sheet.decryptedPreview, "Error: " + invalidEnvelopeText)
        // Text that is no envelope fails the same way; the last envelope stays shown.
        setField("envelopeInputField", "hvn-contact:v1:not-an-envelope", sheet)
        clickInForm("decryptEnvelopeButton", sheet)
        compare(sheet.decryptedPreview, "Error: " + invalidEnvelopeText)
        compare(sheet.envelopeOutput, envelope)
    }

    function test_aGroupAndASamplePeerSealToo() {
        // A group has no bundle: sealed to this device.
        verify(vm.createGroup("Field Team", "Elena, Nadia"))
        const groupId = vm.navigationPath[0]
        let sheet = openChatInfo(groupId)
        clickInForm("sealEnvelopeButton", sheet)
        clickInForm("decryptEnvelopeButton", sheet)
        compare(sheet.decryptedPreview, "Secret check")
        presenter.destroy()

        // The sample peer's keys are gone: its envelope seals but opens nowhere.
        verify(vm.addContact(vm.sampleContactBundle("Maya_PQ"), ""))
        sheet = openChatInfo(vm.navigationPath[0])
        compare(item("peerName", sheet).text, "Maya_PQ")
        clickInForm("sealEnvelopeButton", sheet)
        verify(sheet.envelopeOutput.startsWith("hvn-sealed:v1:"))
        clickInForm("decryptEnvelopeButton", sheet)
        compare(sheet.decryptedPreview, "Error: " + authenticationFailureText)
    }
}
