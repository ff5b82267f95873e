import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

HalvornTestCase {
    name: "LockScreen"

    function test_primaryPINWithATrailingSpaceUnlocks() {
        lockWithButton()
        const lock = lockScreen()
        compare(item("pinField").echoMode, TextInput.Password)
        verify(item("pinField").activeFocus, "the PIN field takes the keyboard")
        enterPIN("5173 ")
        compare(vm.isLocked, false)
        compare(lock.pinInput, "")
        compare(lock.showError, false)
        compare(vm.vaultMode, "primary")
        tryCompare(root.lockLayer, "visible", false)
        compare(findChild(root, "lockScreen"), null, "the lock screen is gone once faded")
    }

    function test_duressPINOpensTheDecoyVault() {
        lockWithButton()
        enterPIN("8062")
        compare(vm.isLocked, false)
        compare(vm.vaultMode, "decoy")
        compare(item("identityAlias").text, "Notes & Errands")
        compare(item("vaultBadge").text, "Decoy")
        compare(item("vaultBadge").tint, PQTheme.amber)
        compare(rowNames(), ["Sam (Weekend Hike)", "Grocery List"])

        // The primary PIN brings the primary vault back, freshly seeded.
        lockWithButton()
        enterPIN("5173")
        compare(item("vaultBadge").text, "My PQ ID")
        compare(rowNames(), ["Elena Vance", "Kaito_Relay", "Signal-Zero Research"])
    }

    function test_wrongPINKeepsTheTextAndShowsTheError() {
        lockWithButton()
        const lock = lockScreen()
        compare(item("pinError").visible, false)
        compare(item("pinFieldBackground").border.color, PQTheme.borderStrong)
        enterPIN("1111")
        compare(vm.isLocked, true)
        compare(lock.showError, true)
        compare(item("pinField").text, "1111")
        compare(item("pinError").visible, true)
        compare(item("pinError").text, "Incorrect PIN.")
        compare(item("pinFieldBackground").border.color, PQTheme.red)
        const shown = visibleTexts(lock).join("\n")
        for (const pin of ["5173", "8062"]) verify(shown.indexOf(pin) < 0, "no PIN shown")

        // Return does nothing, not even with the right PIN typed.
        const field = item("pinField")
        field.selectAll()
        typeText("5173")
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(vm.isLocked, true)

        clickButton("unlockButton")
        compare(vm.isLocked, false)
        compare(lock.pinInput, "")
        compare(lock.showError, false)

        // Locking again builds the screen afresh.
        tryCompare(root.lockLayer, "visible", false)
        lockWithButton()
        compare(lockScreen().pinInput, "")
        compare(lockScreen().showError, false)
    }

    function test_biometricUnlock_data() {
        return [
            { tag: "unavailable", mode: "unavailable", unlocked: false, prompts: 0 },
            { tag: "refused",     mode: "deny",        unlocked: false, prompts: 1 },
            { tag: "approved",    mode: "approve",     unlocked: true,  prompts: 1 },
        ]
    }

    function test_biometricUnlock(data) {
        harness.setBiometricMode(data.mode)
        lockWithButton()
        const lock = lockScreen()
        item("pinField").text = "12"
        clickButton("faceIdButton")
        compare(vm.isLocked, !data.unlocked)
        compare(harness.biometricPromptCount(), data.prompts)
        if (!data.unlocked) {
            compare(lock.pinInput, "12")
            compare(lock.showError, false)
        }
    }

    function test_biometricUnlockLeavesTheDecoyVault() {
        harness.setBiometricMode("approve")
        lockWithButton()
        enterPIN("8062")
        lockWithButton()
        clickButton("faceIdButton")
        compare(vm.vaultMode, "primary")
        compare(item("vaultBadge").text, "My PQ ID")
    }

    function test_theBiometricPromptShowsItsReasonAndCancels() {
        root.biometricPrompt = harness.biometricPrompt()
        const overlay = findChild(root, "biometricPromptOverlay")
        verify(overlay !== null)
        compare(overlay.visible, false)

        harness.showBiometricPrompt("Unlock your Halvorn local ML-KEM-1024 vault")
        tryCompare(overlay, "opacity", 1)
        compare(item("biometricPromptReason", overlay).text, "Unlock your Halvorn local ML-KEM-1024 vault")
        clickButton("biometricPromptCancel", overlay)
        compare(harness.biometricCancelCount(), 1)
        tryCompare(overlay, "visible", false)

        // Esc cancels too.
        harness.showBiometricPrompt("Unlock your Halvorn local ML-KEM-1024 vault")
        tryCompare(overlay, "opacity", 1)
        keyClick(Qt.Key_Escape)
        compare(harness.biometricCancelCount(), 2)
    }

    function test_ctrlLLocksTheVault() {
        mouseClick(item("identityAlias"), 1, 1, Qt.NoButton)
        keyClick(Qt.Key_L, Qt.ControlModifier)
        compare(vm.isLocked, true)
        tryVerify(() => findChild(root, "lockScreen") !== null)
        // Keys typed now reach the PIN field, not the search field underneath.
        typeText("9")
        compare(lockScreen().pinInput, "9")
        compare(vm.searchQuery, "")
    }
}
