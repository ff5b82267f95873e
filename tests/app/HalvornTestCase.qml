import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// A test case with the application root on a fresh state object (manual clock), and
// the helpers the screen tests share.
TestCase {
    id: testCase
    width: 430
    height: 932
    visible: true
    when: windowShown

    // Without it each test gets only a state object, no root (a part tested alone).
    property bool withRoot: true
    property MessengerBridge vm: null
    property Item root: null

    Component {
        id: rootComponent
        HalvornRoot { width: 430; height: 932 }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function init() {
        vm = harness.createViewModel()
        if (!withRoot) return
        root = createTemporaryObject(rootComponent, testCase, { viewModel: vm })
        verify(root !== null, "the root was created")
        waitForRendering(root)
    }

    // The first item with that objectName, anywhere under `parent` (default: root).
    function item(name, parent) {
        const found = findChild(parent === undefined ? root : parent, name)
        verify(found !== null, "found " + name)
        return found
    }

    // The visual children of `parent` named `name`, in order; with `deep`, every
    // descendant so named.
    function childrenNamed(parent, name, deep) {
        let found = []
        for (let i = 0; i < parent.children.length; ++i) {
            const child = parent.children[i]
            if (child.objectName === name) found.push(child)
            if (deep) found = found.concat(childrenNamed(child, name, true))
        }
        return found
    }

    // Every text drawn under `parent`, top to bottom as declared.
    function visibleTexts(parent) {
        let result = []
        for (let i = 0; i < parent.children.length; ++i) {
            const child = parent.children[i]
            if (child.text !== undefined && child.visible) result.push(String(child.text))
            result = result.concat(visibleTexts(child))
        }
        return result
    }

    // The titles of the entries a menu shows, in order.
    function entries(menu) {
        const titles = []
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible && entry.height > 0 && entry.text !== undefined && entry.text !== "")
                titles.push(entry.text)
        }
        return titles
    }

    // Counts the emissions of `signalName` of `target` from now on.
    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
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

    // Clicks the item named `name` under `parent`, once its form has scrolled it
    // into view.
    function clickInForm(name, parent) {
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

    Component {
        id: conversationComponent
        Conversation {}
    }
    // The conversation with that id on `bridge` (default: the test's state object), as
    // the screens see it; `exists` is false when there is none.
    function chat(chatId, bridge) {
        return createTemporaryObject(conversationComponent, testCase,
                                     { bridge: bridge === undefined ? vm : bridge, chatId: chatId })
    }

    function chatList() { return root.inbox.chatListView }

    // The inbox row delegates, top to bottom.
    function rows() {
        const view = chatList()
        view.forceLayout()
        const result = []
        for (let i = 0; i < view.count; ++i) result.push(view.itemAtIndex(i))
        return result
    }
    function rowNames() { return rows().map(r => r.name) }
    // The delegate showing that conversation now (not one on its way out).
    function row(chatId) {
        const view = chatList()
        view.forceLayout()
        const index = view.model.indexOf(chatId)
        verify(index >= 0, chatId + " is listed")
        return view.itemAtIndex(index)
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i) {
            const c = text[i]
            if (c === " ") keyClick(Qt.Key_Space)
            else keyClick(c)
        }
    }

    function clickButton(name, parent) {
        const target = item(name, parent)
        verify(target.visible, name + " is visible")
        mouseClick(target)
        return target
    }

    function lockScreen() { return item("lockScreen") }

    // Locks from the inbox's button and waits for the lock screen.
    function lockWithButton() {
        clickButton("lockVaultButton")
        compare(vm.isLocked, true)
        tryVerify(() => findChild(root, "lockScreen") !== null && root.lockLayer.opacity === 1)
    }

    // Types into the PIN field and presses "Unlock Vault".
    function enterPIN(pin) {
        const field = item("pinField")
        mouseClick(field)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(pin)
        clickButton("unlockButton")
    }
}
