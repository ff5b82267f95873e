import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// The settings sheet writes straight into the state object; its buttons close it
// before opening what they name; the panic wipe asks first.
SheetTestCase {
    name: "SettingsSheet"

    // Opens a picker's menu and chooses the option with that title.
    function pick(sheet, pickerName, title) {
        const picker = item(pickerName, sheet)
        reveal(picker)
        mouseClick(picker)
        tryCompare(picker.menu, "opened", true)
        const option = item("option_" + title, picker.menu.contentItem)
        mouseClick(option)
        tryCompare(picker.menu, "visible", false)
    }

    function test_thePanicWipeAlertCancelled() {
        const sheet = openSheet("showSettingsSheet")
        const accountId = vm.accountId
        clickInForm("panicWipeRow", sheet)
        const alert = item("panicWipeAlert", sheet)
        verify(alert.visible)
        compare(sheet.confirmPanicWipe, true)
        compare(item("panicCancelButton", sheet).text, "Cancel")
        compare(item("panicWipeButton", sheet).text, "Wipe Everything")
        const texts = visibleTexts(alert)
        verify(texts.indexOf("Panic Wipe All Data?") >= 0, texts)
        verify(texts.indexOf("This permanently removes all local conversations and rotates your ML-KEM-1024 + Curve25519 keys.") >= 0, texts)

        clickInForm("panicCancelButton", sheet)
        compare(alert.visible, false)
        compare(sheet.confirmPanicWipe, false)
        compare(vm.showSettingsSheet, true, "the sheet stays open")
        compare(vm.accountId, accountId)
        compare(rowNames(), ["Elena Vance", "Kaito_Relay", "Signal-Zero Research"])

        // Esc cancels the alert, not the sheet.
        clickInForm("panicWipeRow", sheet)
        keyClick(Qt.Key_Escape)
        compare(alert.visible, false)
        compare(vm.showSettingsSheet, true)
        compare(rowNames().length, 3)
    }

    function test_wipeEverythingClosesTheSheetAndEmptiesTheInbox() {
        const sheet = openSheet("showSettingsSheet")
        const accountId = vm.accountId
        clickInForm("panicWipeRow", sheet)
        clickInForm("panicWipeButton", sheet)
        compare(vm.showSettingsSheet, false)
        compare(chatList().count, 0)
        verify(vm.accountId !== accountId, "new keys")
        compare(vm.toastMessage, "All chats & keys cryptographically wiped")
        tryCompare(item("toastText"), "text", "All chats & keys cryptographically wiped")
        tryCompare(item("sheet_showSettingsSheet"), "visible", false)
        verify(item("emptyState").visible)
        compare(vm.isLocked, false)
    }

    function test_aClearedPrimaryPINUnlocksWithAnEmptyEntry() {
        const sheet = openSheet("showSettingsSheet")
        const field = item("primaryPinRow", sheet).field
        compare(field.echoMode, TextInput.Password)
        compare(field.validator, null)
        compare(field.text, "5173")
        reveal(field)
        mouseClick(field)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        compare(vm.primaryPIN, "")

        clickInForm("lockVaultNowRow", sheet)
        compare(vm.showSettingsSheet, false)
        compare(vm.isLocked, true)
        tryVerify(() => findChild(root, "lockScreen") !== null && root.lockLayer.opacity === 1)
        enterPIN("")
        compare(vm.isLocked, false)
        compare(vm.vaultMode, "primary")
    }

    function test_pinFieldsTakeAnyText() {
        const sheet = openSheet("showSettingsSheet")
        const duress = item("duressPinRow", sheet).field
        reveal(duress)
        mouseClick(duress)
        duress.selectAll()
        typeText("12 a")
        compare(vm.duressPIN, "12 a", "no digits-only rule")
        compare(duress.color, PQTheme.amber)
        compare(item("primaryPinRow", sheet).field.color, PQTheme.cyan)
        vm.primaryPIN = "999"
        compare(item("primaryPinRow", sheet).field.text, "999")
    }

    function test_theClipboardPickerChangesTheCopyToast_data() {
        return [
            { tag: "off", title: "Off (local-only)", seconds: 0, suffix: " (local-only clipboard)" },
            { tag: "10", title: "10 seconds", seconds: 10, suffix: " (auto-clears in 10s)" },
            { tag: "60", title: "60 seconds", seconds: 60, suffix: " (auto-clears in 60s)" },
        ]
    }

    function test_theClipboardPickerChangesTheCopyToast(data) {
        const sheet = openSheet("showSettingsSheet")
        compare(item("pickerValue", item("clipboardPicker", sheet)).text, "30 seconds")
        pick(sheet, "clipboardPicker", data.title)
        compare(vm.clipboardClearSeconds, data.seconds)
        compare(item("pickerValue", item("clipboardPicker", sheet)).text, data.title)

        // Through the identity row to the identity sheet's copy button.
        clickInForm("myIdRow", sheet)
        const identity = openSheet("showMyIDSheet")
        clickInForm("copyAccountIdButton", identity)
        compare(vm.toastMessage, "Copied Account ID" + data.suffix)
        compare(harness.clipboardText(), vm.accountId)
        if (data.seconds > 0) {
            harness.advance(data.seconds - 0.5)
            compare(harness.clipboardText(), vm.accountId)
            harness.advance(1)
            compare(harness.clipboardText(), "", "cleared after " + data.seconds + " s")
        }
    }

    function test_dismissThenOpenButtons_data() {
        return [
            { tag: "identity", row: "myIdRow", flag: "showMyIDSheet" },
            { tag: "recovery", row: "recoveryRow", flag: "showOnboardingSheet" },
            { tag: "mixnet", row: "openMixnetRow", flag: "showMixnetSheet" },
            { tag: "lock", row: "lockVaultNowRow", flag: "isLocked" },
        ]
    }

    function test_dismissThenOpenButtons(data) {
        const sheet = openSheet("showSettingsSheet")
        clickInForm(data.row, sheet)
        compare(vm.showSettingsSheet, false)
        compare(vm[data.flag], true)
        compare(root.inbox.sheets.openCount, data.flag === "isLocked" ? 0 : 1)
    }

    function test_switchesAndPickersAreBoundBothWays() {
        const sheet = openSheet("showSettingsSheet")
        const switches = [
            { name: "appSwitcherBlurSwitch", field: "appSwitcherBlurEnabled", initial: true },
            { name: "incognitoKeyboardSwitch", field: "incognitoKeyboardEnabled", initial: true },
            { name: "readReceiptsSwitch", field: "readReceiptsEnabled", initial: false },
            { name: "typingIndicatorsSwitch", field: "typingIndicatorsEnabled", initial: false },
        ]
        for (const s of switches) {
            const control = item(s.name, sheet).control
            compare(control.checked, s.initial, s.name)
            reveal(control)
            mouseClick(control)
            compare(vm[s.field], !s.initial, s.name + " writes the field")
            vm[s.field] = s.initial
            compare(control.checked, s.initial, s.name + " follows the field")
        }

        compare(item("pickerValue", item("defaultTimerPicker", sheet)).text, "24h")
        pick(sheet, "defaultTimerPicker", "7d")
        compare(vm.defaultTimer, "7d")
        pick(sheet, "presetPicker", "Balanced Mobile")
        compare(vm.preset, "balanced")
        vm.preset = "max"
        compare(item("pickerValue", item("presetPicker", sheet)).text, "Maximum Anonymity")

        const picker = item("defaultTimerPicker", sheet)
        reveal(picker)
        mouseClick(picker)
        tryCompare(picker.menu, "opened", true)
        const titles = []
        for (let i = 0; i < picker.menu.count; ++i) titles.push(picker.menu.itemAt(i).text)
        compare(titles, ["Off", "10s", "30s", "5m", "1h", "24h", "7d"])
        keyClick(Qt.Key_Escape)
        tryCompare(picker.menu, "visible", false)
        compare(vm.showSettingsSheet, true, "Esc closes the menu only")
    }

    function test_theIdentityRowShowsTheAccountIdStart() {
        const sheet = openSheet("showSettingsSheet")
        compare(item("myIdRow", sheet).detail, vm.accountId.slice(0, 12) + "...")
        vm.regenerateIdentity("")
        compare(item("myIdRow", sheet).detail, vm.accountId.slice(0, 12) + "...")
    }
}
