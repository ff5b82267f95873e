import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

HalvornTestCase {
    name: "Root"

    function toastText() { return item("toastText").text }

    function test_aToastIsReplacedInPlaceAndGoesAfterItsTime() {
        compare(root.toastLayer.visible, false)
        vm.showToast("First notice")
        tryCompare(root.toastLayer, "opacity", 1)
        compare(toastText(), "First notice")

        harness.advance(1.0)
        vm.showToast("Second notice")
        compare(toastText(), "Second notice")
        compare(root.toastLayer.shown, true)
        compare(root.toastLayer.opacity, 1, "the layer stays while its text changes")

        harness.advance(2.39)
        compare(vm.hasToast, true)
        compare(toastText(), "Second notice")
        harness.advance(0.01)
        compare(vm.hasToast, false)
        tryCompare(root.toastLayer, "visible", false)
        compare(toastText(), "Second notice", "the text leaves with the capsule")
    }

    function test_theToastLetsClicksThrough() {
        vm.showToast("Copied")
        tryCompare(root.toastLayer, "opacity", 1)
        const toast = item("toast")
        const centre = toast.mapToItem(root, toast.width / 2, toast.height / 2)
        const pill = item("presetPill")
        const onPill = pill.mapFromItem(root, centre.x, centre.y)
        verify(pill.contains(onPill), "the toast lies over the preset pill")
        mouseClick(root, centre.x, centre.y)
        compare(vm.showMixnetSheet, true)
    }

    function test_theLockScreenCoversTheToast() {
        vm.showToast("Still here")
        tryCompare(root.toastLayer, "opacity", 1)
        vm.isLocked = true
        tryCompare(root.lockLayer, "opacity", 1)
        verify(root.lockLayer.z > root.toastLayer.z)
        verify(root.toastLayer.visible)
        const toast = item("toast")
        const centre = toast.mapToItem(root, toast.width / 2, toast.height / 2)
        compare(root.childAt(centre.x, centre.y), root.lockLayer)
        // The blur never reaches the toast or the lock screen.
        vm.manualPrivacyBlur = true
        tryCompare(root, "blurRadius", 18)
        verify(root.toastLayer.parent === root && root.lockLayer.parent === root)
        verify(root.inbox.parent !== root)
    }

    function test_scenePhaseDrivesTheBlur() {
        harness.applyApplicationState(Qt.ApplicationActive)   // the phase the window starts in
        compare(vm.scenePrivacyBlur, false)
        harness.applyApplicationState(Qt.ApplicationInactive)
        compare(vm.scenePrivacyBlur, true)
        tryCompare(root, "blurRadius", 18)
        harness.applyApplicationState(Qt.ApplicationHidden)
        compare(vm.scenePrivacyBlur, true)
        harness.applyApplicationState(Qt.ApplicationActive)
        compare(vm.scenePrivacyBlur, false)
        tryCompare(root, "blurRadius", 0)

        // Without the app-switcher blur, leaving the foreground keeps the inbox sharp.
        vm.appSwitcherBlurEnabled = false
        harness.applyApplicationState(Qt.ApplicationInactive)
        compare(vm.scenePrivacyBlur, true)
        compare(vm.isPrivacyBlurred, false)
        // Asked for no blur and showing none, it has nothing to ease towards.
        compare(root.blurTarget, 0)
        compare(root.blurRadius, 0)
        // Turning it back on while inactive blurs at once.
        vm.appSwitcherBlurEnabled = true
        tryCompare(root, "blurRadius", 18)
    }

    // The blur is a copy of the content taken again and again; it has to survive sheets
    // coming and going under it, repeated toggles mid-ease and a window resize.
    function test_theBlurSurvivesTogglesSheetsAndResizes() {
        for (let round = 0; round < 6; ++round) {
            vm.showSettingsSheet = true
            tryCompare(root.inbox, "sheetOpen", true)
            // Toggled again while easing in and while easing out.
            vm.manualPrivacyBlur = true
            tryVerify(() => root.blurRadius > 0)
            vm.showSettingsSheet = false
            vm.manualPrivacyBlur = false
            tryVerify(() => root.blurRadius < 18)
            vm.manualPrivacyBlur = true
            root.width = 430 - 10 * (round % 3)
            waitForRendering(root)
            tryCompare(root, "blurRadius", 18)
            verify(root.contentBlurred)
            tryVerify(() => item("privacyBlur").visible)
            vm.manualPrivacyBlur = false
            tryCompare(root, "blurRadius", 0)
            tryCompare(root.inbox, "sheetOpen", false)
        }
        compare(item("privacyBlur").visible, false)
        root.width = 430
        waitForRendering(root)
    }

    function test_sheetsFollowTheirFlagsAndEscClosesTheTopOne() {
        const host = root.inbox.sheets
        host.settingsSheetSource = Qt.resolvedUrl("data/ProbeSheet.qml")
        host.addContactSheetSource = Qt.resolvedUrl("data/ProbeSheet.qml")
        host.verificationSheetSource = Qt.resolvedUrl("data/VerifyProbeSheet.qml")

        vm.showSettingsSheet = true
        vm.showAddContactSheet = true
        vm.verifySheetChatID = "chat-kaito"
        compare(host.openCount, 3)
        const verify = item("sheet_verifySheetChatID")
        tryVerify(() => verify.content !== null)
        compare(verify.content.chatId, "chat-kaito")
        compare(verify.content.viewModel, vm)

        keyClick(Qt.Key_Escape)
        compare(vm.verifySheetChatID, "")
        keyClick(Qt.Key_Escape)
        compare(vm.showAddContactSheet, false)
        compare(vm.showSettingsSheet, true)
        keyClick(Qt.Key_Escape)
        compare(vm.showSettingsSheet, false)
        compare(host.openCount, 0)
        tryCompare(item("sheet_showSettingsSheet"), "visible", false)

        // A sheet closes when its content resets the flag, as the sheets' own buttons do.
        vm.showSettingsSheet = true
        const sheet = item("sheet_showSettingsSheet")
        tryVerify(() => sheet.content !== null)
        sheet.content.viewModel.showSettingsSheet = false
        compare(host.openCount, 0)

        // The lock screen covers open sheets too.
        vm.showSettingsSheet = true
        vm.isLocked = true
        tryCompare(root.lockLayer, "opacity", 1)
        compare(root.childAt(215, 600), root.lockLayer)
    }

    function test_themeColours() {
        const table = {
            bg: "#060a14", bgElevated: "#0c1322", bgCard: "#0f172a", text: "#e6edf7", muted: "#94a3b8",
            cyan: "#38bdf8", aqua: "#4fd1c5", violet: "#8b5cf6", green: "#34d399", amber: "#fbbf24", red: "#f87171",
        }
        for (const name in table) compare(String(PQTheme[name]), table[name], name)
        compare(PQTheme.border, Qt.rgba(1, 1, 1, 0.12))
        // borderStrong is the cyan at 45 %.
        compare(PQTheme.borderStrong.r, PQTheme.cyan.r)
        compare(PQTheme.borderStrong.g, PQTheme.cyan.g)
        compare(PQTheme.borderStrong.b, PQTheme.cyan.b)
        fuzzyCompare(PQTheme.borderStrong.a, 0.45, 0.003)
    }
}
