import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

SheetTestCase {
    id: addContactTest
    name: "AddContact"

    readonly property string invalidContactText: "Enter a valid hvn1... Account ID or hvn-contact:v1:... bundle."
    readonly property string noCameraText: "No camera hardware detected (use a physical iPhone or paste a PQ Contact Bundle)."
    readonly property string permissionDisabledText: "Camera permission is disabled. Enable Camera in iPhone Settings or paste a PQ ID / bundle."


    function cleanupTestCase() { harness.setScannerCamera("system") }

    // Waits until a sheet's content has come all the way up in `area`.
    function atRest(content, area) {
        tryVerify(() => Math.abs(content.mapToItem(area, 0, content.height).y - area.height) < 0.5,
                  3000, "sheet at rest")
    }

    function openAddContact() {
        const sheet = openSheet("showAddContactSheet")
        atRest(sheet, root)
        return sheet
    }

    function typeInto(name, text, parent) {
        const field = item(name, parent)
        mouseClick(field)
        field.selectAll()
        typeText(text)
        return field
    }

    // Opens the scanner on a machine without a camera, or with the given camera mode.
    function openScanner(sheet, camera) {
        harness.setScannerCamera(camera === undefined ? "none" : camera)
        clickButton("scanQRButton", sheet)
        compare(sheet.showQRScanner, true)
        const scanner = sheet.scannerSheet
        tryVerify(() => scanner.content !== null, 3000, "scanner loaded")
        atRest(scanner.content, sheet)
        return scanner.content
    }

    function test_pasteReplacesOnlyWithClipboardText() {
        const sheet = openAddContact()
        typeInto("contactInputField", "hvn1typedbeforehand", sheet)
        compare(sheet.contactInput, "hvn1typedbeforehand")

        // Nothing on the clipboard: the input stays.
        compare(vm.clipboardText(), undefined)
        clickButton("pasteButton", sheet)
        compare(sheet.contactInput, "hvn1typedbeforehand")

        // Text on the clipboard replaces it whole, white space included.
        const copied = "  hvn1pastedfromelsewhere \n"
        vm.copyWithAutoClear(copied, "Copied")
        clickButton("pasteButton", sheet)
        compare(sheet.contactInput, copied)
        compare(item("contactInputField", sheet).text, copied)
        compare(vm.showAddContactSheet, true)
    }

    function test_theSubmitButtonIsAsTallAsItsNeighbours() {
        const sheet = openAddContact()
        const scan = item("scanQRButton", sheet)
        for (const name of ["addContactSubmitButton", "pasteButton"])
            verify(item(name, sheet).height >= scan.height - 0.5, name + " " + item(name, sheet).height + " vs " + scan.height)
        // Nor taller: a label wrapped while the row was still unsized must not
        // leave its button stretched over the field label below.
        const paste = item("pasteButton", sheet)
        verify(Math.abs(paste.height - scan.height) < 0.5, "paste " + paste.height + " vs " + scan.height)
    }

    FontMetrics { id: bundleMetrics }

    // The lines the bundle field shows without scrolling.
    function shownLines(sheet) {
        const field = item("contactInputField", sheet)
        bundleMetrics.font = field.font
        const shown = item("contactInputScroll", sheet).height - field.topPadding - field.bottomPadding
        return shown / bundleMetrics.lineSpacing
    }

    function test_bundleFieldGrowsFromTwoToFiveLines_data() {
        return [
            { tag: "empty", text: "", lines: 2, scrolls: false },
            { tag: "an account ID", text: "hvn1shortaccount", lines: 2, scrolls: false },
            { tag: "three short lines", text: "hvn1a\nhvn1b\nhvn1c", lines: 3, scrolls: false },
            { tag: "a sample bundle", text: null, lines: 5, scrolls: true },
        ]
    }
    function test_bundleFieldGrowsFromTwoToFiveLines(data) {
        const sheet = openAddContact()
        if (data.text === null) {
            clickButton("sampleBundleButton", sheet)
            verify(sheet.contactInput.length > 2200, "a whole bundle")
        } else {
            sheet.contactInput = data.text
        }
        const field = item("contactInputField", sheet)
        compare(field.text, sheet.contactInput)
        tryVerify(() => Math.abs(shownLines(sheet) - data.lines) < 0.1, 3000,
                  "shows " + data.lines + " lines, not " + shownLines(sheet))
        // Past five lines the rest scrolls inside the field; the form does not grow.
        const scroll = item("contactInputScroll", sheet)
        compare(field.contentHeight > scroll.height - field.topPadding - field.bottomPadding + 1, data.scrolls)
    }

    function test_sampleBundleIsAFreshIdentityEachTime() {
        const sheet = openAddContact()
        clickButton("sampleBundleButton", sheet)
        const first = sheet.contactInput
        verify(first.startsWith("hvn-contact:v1:hvn1"), first.slice(0, 40))
        // The alias field is Base64 of "Maya_PQ".
        verify(first.endsWith(":TWF5YV9QUQ=="), first.slice(-20))
        compare(first.length, 2196 + 12)
        compare(sheet.nicknameInput, "Maya_PQ")
        compare(item("nicknameField", sheet).text, "Maya_PQ")

        clickButton("sampleBundleButton", sheet)
        const second = sheet.contactInput
        verify(second !== first, "a new key pair")
        verify(second.split(":")[2] !== first.split(":")[2], "a different account")

        // The sample adds like any bundle and closes the sheet.
        clickButton("addContactSubmitButton", sheet)
        compare(vm.showAddContactSheet, false)
        const chatId = vm.navigationPath[0]
        compare(vm.navigationPath.length, 1)
        const added = chat(chatId)
        compare(added.name, "Maya_PQ")
        compare(added.algorithmBadge, "PQXDH Ready")
        compare(vm.toastMessage, "Added Maya_PQ")
    }

    function test_failedAddOrCreateKeepsTheSheetAndItsText() {
        const sheet = openAddContact()
        typeInto("contactInputField", "HVN1 not an account", sheet)
        typeInto("nicknameField", "Bob", sheet)
        const chatsBefore = vm.chatList.count
        clickButton("addContactSubmitButton", sheet)
        compare(vm.toastMessage, invalidContactText)
        compare(vm.showAddContactSheet, true)
        compare(item("sheet_showAddContactSheet").content, sheet, "the same sheet stays")
        compare(sheet.contactInput, "HVN1 not an account")
        compare(item("contactInputField", sheet).text, "HVN1 not an account")
        compare(sheet.nicknameInput, "Bob")
        compare(vm.chatList.count, chatsBefore)

        clickButton("modeSegment1", sheet)
        typeInto("groupNameField", "   ", sheet)
        typeInto("groupMembersField", "Elena, Kaito", sheet)
        clickButton("createGroupButton", sheet)
        compare(vm.toastMessage, "Enter a group name")
        compare(vm.showAddContactSheet, true)
        compare(sheet.groupNameInput, "   ")
        compare(sheet.groupMembersInput, "Elena, Kaito")

        // Corrected, it creates the group and closes.
        typeInto("groupNameField", "Core Research", sheet)
        clickButton("createGroupButton", sheet)
        compare(vm.showAddContactSheet, false)
        compare(vm.toastMessage, "Created PQ-MLS group Core Research")
        compare(chat(vm.navigationPath[0]).name, "Core Research")
    }

    function test_switchingModesKeepsBothInputs() {
        const sheet = openAddContact()
        compare(sheet.mode, 0)
        verify(item("contactSection", sheet).visible)
        verify(!item("groupSection", sheet).visible)
        typeInto("contactInputField", "hvn1contactkept", sheet)
        typeInto("nicknameField", "Kept", sheet)

        clickButton("modeSegment1", sheet)
        compare(sheet.mode, 1)
        verify(!item("contactSection", sheet).visible)
        verify(item("groupSection", sheet).visible)
        typeInto("groupNameField", "Field Team", sheet)
        typeInto("groupMembersField", "Elena, Nadia", sheet)

        clickButton("modeSegment0", sheet)
        compare(item("contactInputField", sheet).text, "hvn1contactkept")
        compare(item("nicknameField", sheet).text, "Kept")
        clickButton("modeSegment1", sheet)
        compare(item("groupNameField", sheet).text, "Field Team")
        compare(item("groupMembersField", sheet).text, "Elena, Nadia")
        compare([sheet.contactInput, sheet.nicknameInput, sheet.groupNameInput, sheet.groupMembersInput],
                ["hvn1contactkept", "Kept", "Field Team", "Elena, Nadia"])
    }

    function test_cancelClosesAndTheNextOpeningStartsEmpty() {
        let sheet = openAddContact()
        typeInto("contactInputField", "hvn1forgotten", sheet)
        clickButton("sheetBarAction", sheet)
        compare(vm.showAddContactSheet, false)
        const host = item("sheet_showAddContactSheet")
        tryVerify(() => host.content === null, 3000, "unloaded")
        sheet = openAddContact()
        compare(sheet.contactInput, "")
        compare(sheet.mode, 0)
    }

    function test_scannerWithoutACameraExplainsWhy_data() {
        return [
            { tag: "no camera", camera: "none", message: noCameraText },
            { tag: "permission denied", camera: "denied", message: permissionDisabledText },
        ]
    }
    function test_scannerWithoutACameraExplainsWhy(data) {
        const sheet = openAddContact()
        const scanner = openScanner(sheet, data.camera)
        compare(scanner.unavailableMessage, data.message)
        verify(item("scannerUnavailable", scanner).visible)
        compare(item("scannerUnavailableMessage", scanner).text, data.message)
        verify(!item("scannerHint", scanner).visible)
        verify(!item("cameraPreview", scanner).visible)
        compare(item("scannerUnavailableTitle", scanner).text, "Camera Scanner Unavailable")

        // "Cancel" closes the scanner only; the add-contact sheet stays with its input.
        clickButton("sheetBarAction", scanner)
        compare(sheet.showQRScanner, false)
        compare(vm.showAddContactSheet, true)
    }

    function test_scannedCodeReplacesTheInputExactlyOncePerOpening() {
        const sheet = openAddContact()
        typeInto("contactInputField", "hvn1typedfirst", sheet)
        clickButton("sampleBundleButton", sheet)
        const bundle = " " + sheet.contactInput + "\n"
        typeInto("contactInputField", "hvn1typedfirst", sheet)

        let scanner = openScanner(sheet)
        const controller = item("qrScannerController", scanner)
        const deliveries = spy(controller, "codeScanned")
        const closings = spy(sheet, "showQRScannerChanged")
        // Two codes in quick succession: only the first counts, and the scanner
        // closes once.
        controller.processFrame(harness.qrFrame(bundle))
        controller.processFrame(harness.qrFrame("hvn1secondcode"))
        tryCompare(sheet, "contactInput", bundle, 5000)
        compare(sheet.showQRScanner, false)
        tryVerify(() => sheet.scannerSheet.content === null, 3000, "scanner closed")
        compare(deliveries.count, 1)
        compare(closings.count, 1)
        compare(sheet.contactInput, bundle)
        compare(vm.showAddContactSheet, true)

        // The next opening has its own controller and delivers again.
        scanner = openScanner(sheet)
        const next = item("qrScannerController", scanner)
        compare(next.didDeliverResult, false)
        next.processFrame(harness.qrFrame("hvn1thirdcodescanned"))
        tryCompare(sheet, "contactInput", "hvn1thirdcodescanned", 5000)
    }

    function test_closingTheScannerEndsItsCapture() {
        const sheet = openAddContact()
        typeInto("contactInputField", "hvn1staysasitwas", sheet)
        const scanner = openScanner(sheet)
        const controller = item("qrScannerController", scanner)
        // A frame is being decoded when Esc closes the scanner (and only the scanner,
        // not the sheet under it): its text must not arrive.
        controller.processFrame(harness.qrFrame("hvn1arrivesastheuserleaves"))
        keyClick(Qt.Key_Escape)
        compare(sheet.showQRScanner, false)
        compare(vm.showAddContactSheet, true)
        tryVerify(() => sheet.scannerSheet.content === null, 3000, "scanner gone")
        compare(sheet.contactInput, "hvn1staysasitwas")
    }
}
