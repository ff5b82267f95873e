import QtQuick
import QtTest
import Halvorn

// HalvornTestCase with a way to open a sheet through its state flag.
HalvornTestCase {
    // Sets the flag (true, or the given value) and returns the sheet's content once it
    // is loaded and has stopped sliding.
    function openSheet(flag, value) {
        const sheet = item("sheet_" + flag)
        // Content still on its way out (or from the first layout) would be reused.
        tryVerify(() => sheet.content === null, 3000, flag + " empty before opening")
        vm[flag] = value === undefined ? true : value
        tryVerify(() => sheet.content !== null, 3000, flag + " loaded")
        settle(sheet.content)
        return sheet.content
    }
}
