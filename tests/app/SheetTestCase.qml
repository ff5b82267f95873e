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

    // Scrolls the Flickable that holds `target` until the target is in view.
    function reveal(target) {
        for (let node = target.parent; node; node = node.parent) {
            if (node.contentY === undefined || node.contentHeight === undefined || node.contentItem === undefined) continue
            const y = target.mapToItem(node.contentItem, 0, 0).y
            const wanted = y + target.height / 2 - node.height / 2
            node.contentY = Math.max(0, Math.min(wanted, node.contentHeight - node.height))
            return
        }
    }

    // clickButton, once the button is scrolled into view.
    function press(name, parent) {
        reveal(item(name, parent))
        return clickButton(name, parent)
    }

    // Waits until the item stays put between two polls.
    function settle(target) {
        let last = NaN
        tryVerify(() => {
            const y = target.mapToItem(null, 0, 0).y
            const still = y === last
            last = y
            return still
        }, 3000, "at rest")
    }
}
