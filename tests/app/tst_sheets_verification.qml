import QtQuick
import QtTest
import Halvorn

// The verification sheet: the safety number as digits and as a QR code, and the one
// button that verifies or revokes, then closes.
SheetTestCase {
    name: "VerificationSheet"

    function test_theButtonTogglesAndCloses() {
        const rounds = [
            { label: "Mark Contact Verified", tint: PQTheme.green, fill: PQTheme.alpha(PQTheme.green, 0.22), after: true },
            { label: "Revoke Verification",   tint: PQTheme.amber, fill: PQTheme.alpha(PQTheme.amber, 0.20), after: false },
        ]
        for (const r of rounds) {
            const sheet = openSheet("verifySheetChatID", "chat-kaito")
            const button = item("verificationToggleButton", sheet)
            compare(button.text, r.label)
            compare(button.textColor, r.tint, r.label)
            compare(button.outline, r.tint, r.label)
            compare(button.fill, r.fill, r.label)
            clickInForm("verificationToggleButton", sheet)
            compare(chat("chat-kaito").isVerified, r.after, r.label)
            compare(vm.verifySheetChatID, "", "closed after " + r.label)
            tryCompare(item("sheet_verifySheetChatID"), "visible", false)
        }
    }

    function test_closeChangesNothing() {
        for (const id of ["chat-elena", "chat-kaito"]) {
            const before = chat(id).isVerified
            const sheet = openSheet("verifySheetChatID", id)
            clickInForm("sheetBarAction", sheet)
            compare(item("sheetBarAction", sheet).text, "Close")
            compare(vm.verifySheetChatID, "")
            compare(chat(id).isVerified, before, id)
            tryCompare(item("sheet_verifySheetChatID"), "visible", false)
        }
    }

    function test_theSafetyNumberIsShownAsStored() {
        const sheet = openSheet("verifySheetChatID", "chat-elena")
        const stored = chat("chat-elena").safetyNumber
        compare(item("safetyNumberText", sheet).text, stored)
        const lines = stored.split("\n")
        compare(lines.length, 2)
        for (const line of lines) verify(/^\d{5}( \d{5}){5}$/.test(line), line)
        compare(item("verificationExplanation", sheet).text,
                "Verify out-of-band with Elena Vance. Security holds only if both parties confirm this fingerprint matches.")
        const qr = item("verificationQr", sheet)
        tryCompare(qr, "ready", true)
        compare(qr.text, "hvn-verify:chat-elena:" + stored)
        compare(qr.level, "M")
        // Within its 190 points, at the largest whole number of pixels a module.
        compare([qr.width, qr.height], [190, 190])
        verify(qr.side <= 190, "" + qr.side)
        verify(qr.modules * (qr.modulePixels + 1) > 190 * qr.devicePixelRatio)
        verify(item("verificationQrCard", sheet).visible)
    }

    function test_aMissingConversationLeavesOnlyTheBar() {
        const sheet = openSheet("verifySheetChatID", "chat-gone")
        compare(item("verificationContent", sheet).visible, false)
        compare(item("sheetBarAction", sheet).text, "Close")
        clickInForm("sheetBarAction", sheet)
        compare(vm.verifySheetChatID, "")

        // Deleted while open: the content goes, the bar stays.
        const open = openSheet("verifySheetChatID", "chat-mls")
        verify(item("verificationContent", open).visible)
        vm.deleteChat("chat-mls")
        compare(item("verificationContent", open).visible, false)
    }
}
