import QtQuick
import QtQuick.Controls
import QtTest
import Halvorn

// A test case with the application root on a fresh state object (manual clock).
TestCase {
    id: testCase
    width: 430
    height: 932
    visible: true
    when: windowShown

    property MessengerBridge vm: null
    property Item root: null

    Component {
        id: rootComponent
        HalvornRoot { width: 430; height: 932 }
    }

    function init() {
        vm = harness.createViewModel()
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
