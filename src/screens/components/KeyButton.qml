import QtQuick
import QtQuick.Controls
import Halvorn

// A button the keyboard and assistive technologies operate as a click does: Space
// (the style's own), Return and Enter while it has focus, and the accessible Press
// action, which a stock button of this Qt leaves doing nothing. It shows the focus
// ring while focused from the keyboard.
AbstractButton {
    id: button
    property real focusRingRadius: 8

    // What a click does, for keys and assistive technologies.
    function activate() {
        if (!enabled) return
        if (checkable) {
            toggle()
            toggled()
        }
        clicked()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.activate()
    Keys.onReturnPressed: button.activate()
    Keys.onEnterPressed: button.activate()

    FocusRing {
        shown: button.visualFocus
        radius: button.focusRingRadius
    }
}
