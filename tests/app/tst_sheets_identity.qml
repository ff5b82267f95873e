import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtTest
import Halvorn

// The onboarding sheet and the identity sheet on a real state object.
SheetTestCase {
    id: identityTests
    name: "IdentitySheets"

    // What the state showed at the moment the onboarding sheet was asked for, and the
    // most sheets presented at any one time.
    property var identityFlagWhenOnboardingOpened: null
    property int mostSheetsOpen: 0
    Connections {
        id: flagWatcher
        target: null
        function onShowOnboardingSheetChanged() {
            if (identityTests.vm.showOnboardingSheet)
                identityTests.identityFlagWhenOnboardingOpened = identityTests.vm.showMyIDSheet
        }
    }
    Connections {
        id: openCountWatcher
        target: null
        function onOpenCountChanged() {
            identityTests.mostSheetsOpen = Math.max(identityTests.mostSheetsOpen, target.openCount)
        }
    }

    function recoveryWordsShown(sheet) {
        const words = []
        for (let i = 1; i <= 24; ++i) words.push(item("recoveryWord_" + i, sheet).children[0].text)
        return words
    }

    function typeAlias(sheet, text) {
        const field = item("aliasField", sheet)
        mouseClick(field)
        typeText(text)
        compare(sheet.aliasInput, text)
    }

    function test_activateWithAnEmptyOrBlankAlias_data() {
        return [
            { tag: "empty", typed: "", alias: "Local Vault" },
            { tag: "spaces only", typed: "   ", alias: "Local Vault" },
            { tag: "trimmed", typed: "  GhostFox ", alias: "GhostFox" },
        ]
    }

    function test_activateWithAnEmptyOrBlankAlias(data) {
        vm.localAlias = "Someone Else"
        const sheet = openSheet("showOnboardingSheet")
        const shownId = item("onboardingAccountId", sheet).text
        compare(shownId, vm.accountId)
        compare(sheet.aliasInput, "", "the alias starts empty")
        if (data.typed !== "") typeAlias(sheet, data.typed)

        clickInForm("activateIdentityButton", sheet)
        compare(vm.localAlias, data.alias)
        compare(vm.showOnboardingSheet, false)
        verify(vm.accountId !== shownId, "a new identity is in force, not the one shown")
        compare(vm.toastMessage, "Generated new ML-KEM-1024 + Curve25519 identity")
    }

    function test_regenerateTwiceShowsTwoDifferentIdentities() {
        const sheet = openSheet("showOnboardingSheet")
        const idText = item("onboardingAccountId", sheet)
        const seen = [{ id: idText.text, words: recoveryWordsShown(sheet) }]
        compare(seen[0].id, vm.accountId)
        compare(seen[0].words.length, 24)
        verify(seen[0].words[0].startsWith("1. "), seen[0].words[0])
        verify(seen[0].words[23].startsWith("24. "), seen[0].words[23])
        compare(item("recoveryWordGrid", sheet).columns, 3)

        for (let round = 1; round <= 2; ++round) {
            clickInForm("regenerateKeysButton", sheet)
            compare(vm.showOnboardingSheet, true, "the sheet stays open")
            compare(item("sheet_showOnboardingSheet").content, sheet, "and is not rebuilt")
            seen.push({ id: idText.text, words: recoveryWordsShown(sheet) })
            compare(seen[round].id, vm.accountId)
            verify(seen[round].id !== seen[round - 1].id, "round " + round + " shows a new account ID")
            verify(seen[round].words.join() !== seen[round - 1].words.join(), "and new words")
        }
        compare(vm.localAlias, "Local Vault")
    }

    function test_theDoneButtonOnlyCloses() {
        const before = vm.accountId
        const sheet = openSheet("showOnboardingSheet")
        typeAlias(sheet, "Ghost")
        clickInForm("sheetBarAction", sheet)
        compare(vm.showOnboardingSheet, false)
        compare(vm.accountId, before)
        compare(vm.localAlias, "Local Vault")
    }

    function test_identityCopiesReachTheClipboardWithTheirToast_data() {
        return [
            { tag: "auto-clear", seconds: 30, suffix: " (auto-clears in 30s)" },
            { tag: "local-only", seconds: 0, suffix: " (local-only clipboard)" },
        ]
    }

    function test_identityCopiesReachTheClipboardWithTheirToast(data) {
        vm.clipboardClearSeconds = data.seconds
        const sheet = openSheet("showMyIDSheet")
        compare(item("myAccountId", sheet).text, vm.accountId)

        clickInForm("copyAccountIdButton", sheet)
        compare(harness.clipboardText(), vm.accountId)
        compare(harness.clipboardText().length, 42)
        compare(vm.toastMessage, "Copied Account ID" + data.suffix)

        clickInForm("copyBundleButton", sheet)
        const bundle = harness.clipboardText()
        verify(bundle.startsWith("hvn-contact:v1:" + vm.accountId + ":"))
        verify(bundle.endsWith(":" + Qt.btoa("Local Vault")))
        compare(bundle.split(":").length, 6)
        compare(bundle.length, 2196 + 16)
        compare(vm.toastMessage, "Copied Full PQ Contact Bundle" + data.suffix)

        // A new identity and alias show at once, in the text, the code and the next copy.
        const qrBefore = item("identityQr", sheet).text
        vm.regenerateIdentity("GhostFox")
        compare(item("myAccountId", sheet).text, vm.accountId)
        verify(item("identityQr", sheet).text !== qrBefore)
        tryCompare(item("identityQr", sheet), "ready", true)
        clickInForm("copyBundleButton", sheet)
        verify(harness.clipboardText().startsWith("hvn-contact:v1:" + vm.accountId + ":"))
        verify(harness.clipboardText().endsWith(":" + Qt.btoa("GhostFox")))

        // An empty alias ends the bundle with its separator, and the code still shows.
        vm.localAlias = ""
        clickInForm("copyBundleButton", sheet)
        verify(harness.clipboardText().endsWith(":"))
        compare(item("identityQr", sheet).text, harness.clipboardText())
        tryCompare(item("identityQr", sheet), "ready", true)
        verify(item("identityQrCard", sheet).visible)
    }

    function test_theRecoveryButtonNeverShowsTwoSheetsAtOnce() {
        const host = root.inbox.sheets
        const sheet = openSheet("showMyIDSheet")
        identityFlagWhenOnboardingOpened = null
        mostSheetsOpen = host.openCount
        flagWatcher.target = vm
        openCountWatcher.target = host

        clickInForm("recoveryButton", sheet)
        compare(identityFlagWhenOnboardingOpened, false, "the identity sheet left first")
        compare(mostSheetsOpen, 1)
        compare(vm.showMyIDSheet, false)
        compare(vm.showOnboardingSheet, true)
        tryVerify(() => item("sheet_showOnboardingSheet").content !== null)
        tryCompare(item("sheet_showMyIDSheet"), "visible", false)
        flagWatcher.target = null
        openCountWatcher.target = null
    }

    // 157 modules and the quiet zone at 3 pixels are 495 pixels: a window at least that
    // wide shows the code over itself, a narrower one (the default) in a window of the
    // code's own.
    function test_theIdentityQrEnlargesToFitWhole_data() {
        return [
            { tag: "wide window", width: 600, inWindow: true },
            { tag: "default window", width: 430, inWindow: false },
        ]
    }

    function test_theIdentityQrEnlargesToFitWhole(data) {
        const window = identityTests.Window.window
        const defaultWidth = window.width
        window.width = data.width
        try {
            enlargeAndClose(data.inWindow)
        } finally {
            window.width = defaultWidth
        }
    }

    function enlargeAndClose(inWindow) {
        const sheet = openSheet("showMyIDSheet")
        tryCompare(item("identityQr", sheet), "ready", true)
        const small = item("identityQr", sheet)
        compare([small.width, small.height], [210, 210])
        // Version 35 with its quiet zone, whole pixels a module within 210 points.
        compare(small.modules, 157 + 8)
        compare(small.modulePixels, Math.max(1, Math.floor(210 * small.devicePixelRatio / (157 + 8))))
        verify(small.side <= 210, "" + small.side)

        mouseClick(item("identityQrCard", sheet))
        const enlarged = item("identityQrEnlarged", sheet)
        const zoom = item("identityQrZoomWindow", sheet)
        compare(enlarged.visible, inWindow)
        compare(zoom.visible, !inWindow)
        if (inWindow) {
            const topLeft = enlarged.mapToItem(null, 0, 0)
            compare([topLeft.x, topLeft.y, enlarged.width, enlarged.height],
                    [0, 0, Window.window.width, Window.window.height])
            verify(enlarged.pixelsPerModule >= 3, "" + enlarged.pixelsPerModule)
            const code = item("identityQrEnlargedImage", sheet)
            compare(code.text, small.text)
            compare(code.level, "L")
            // The largest whole scale that fits: one more pixel a module would not.
            const room = Math.min(enlarged.width, enlarged.height)
            verify(code.side <= room, code.side + " in " + room)
            verify(code.modules * (code.modulePixels + 1) > room * code.devicePixelRatio)

            // Esc closes the enlarged code and leaves the sheet open.
            keyClick(Qt.Key_Escape)
            compare(enlarged.visible, false)
            compare(vm.showMyIDSheet, true)
        } else {
            // The window is exactly the code, at 3 pixels a module or more.
            const code = zoom.code
            compare(code.text, small.text)
            compare(code.level, "L")
            verify(code.modulePixels >= 3, "" + code.modulePixels)
            tryCompare(zoom, "width", code.side)
            compare(zoom.height, code.side)
            compare(code.modules * code.modulePixels, Math.round(code.side * code.devicePixelRatio))

            // Closing the window ends the enlargement; the sheet stays.
            zoom.close()
            compare(zoom.visible, false)
            compare(vm.showMyIDSheet, true)
        }

        // A click closes it too; the lock screen hides it.
        const shown = () => inWindow ? enlarged.visible : zoom.visible
        mouseClick(item("identityQrCard", sheet))
        verify(shown())
        waitForRendering(inWindow ? enlarged : zoom.code)
        mouseClick(inWindow ? enlarged : zoom.code, 10, 10)
        compare(shown(), false)
        mouseClick(item("identityQrCard", sheet))
        verify(shown())
        vm.isLocked = true
        compare(shown(), false)
        compare(enlarged.visible || zoom.visible, false)
    }

    function test_theGuideShowsInlineCodeWithoutBackticks() {
        const sheet = openSheet("showMyIDSheet")
        const step = item("guideStep_1", sheet)
        verify(step.text.indexOf("`") < 0, step.text)
        verify(step.text.indexOf("<font face=\"" + PQTheme.monoFamily + "\">hvn1...</font>") >= 0, step.text)
        compare(step.Accessible.name, "Share your PQ ID (hvn1...) or scan your QR in person.")
        compare(item("guideStep_2", sheet).source, "Tap '+' in Inbox \u2192 Scan QR or Paste your friend's ID/Bundle.")
        // Each step is as tall as its own lines, with no word-a-line gap after it.
        waitForRendering(sheet)
        for (const n of [1, 2]) {
            const text = item("guideStep_" + n, sheet)
            const next = item("guideStep_" + (n + 1), sheet)
            const gap = next.mapToItem(sheet, 0, 0).y - text.mapToItem(sheet, 0, text.height).y
            verify(gap >= 0 && gap < 20, "gap after step " + n + ": " + gap)
            compare(text.height, text.contentHeight)
        }

        // The code really is drawn in the monospaced font: narrow letters take a full cell.
        const plain = createTemporaryQmlObject("import Halvorn; InlineCodeText { source: 'iiiiiiii' }", identityTests)
        const code = createTemporaryQmlObject("import Halvorn; InlineCodeText { source: '`iiiiiiii`' }", identityTests)
        // Rich text is laid out lazily: give the layout its turn before measuring.
        tryVerify(() => code.implicitWidth > plain.implicitWidth * 1.5, 2000,
                  code.implicitWidth + " vs " + plain.implicitWidth)
    }

    // Without a portal (none on the test's bus) or a theme's own dialog, Qt's dialog
    // opens in a window of its own at a desktop dialog's size, saying "Save".
    function test_shareBundleAsksWhereToSave() {
        const sheet = openSheet("showMyIDSheet")
        const chooser = sheet.bundleSaveDialog
        const dialog = chooser.fallbackDialog
        compare(chooser.fileMode, FileDialog.SaveFile)
        clickInForm("shareBundleButton", sheet)
        tryCompare(dialog, "visible", true)
        const window = item("fileChooserWindow", sheet)
        verify(window.visible)
        compare(dialog.parentWindow, window)
        verify(window.width >= 520 && window.height >= 380, window.width + "x" + window.height)
        compare(dialog.fileMode, FileDialog.SaveFile)
        compare(dialog.acceptLabel, "Save")
        compare(dialog.title, "Share Bundle")
        compare(dialog.nameFilters, ["Text files (*.txt)", "All files (*)"])

        // Cancelling closes both and leaves the sheet open; so does closing the window.
        chooser.reject()
        tryCompare(dialog, "visible", false)
        compare(window.visible, false)
        compare(vm.showMyIDSheet, true)
        clickInForm("shareBundleButton", sheet)
        tryCompare(dialog, "visible", true)
        window.close()
        tryCompare(dialog, "visible", false)
        compare(chooser.busy, false)
        compare(vm.showMyIDSheet, true)
    }
}
