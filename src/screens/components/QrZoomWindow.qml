import QtQuick
import Halvorn

// A QR code in a window of its own, exactly as large as the code: for codes too big
// for the main window at the scale they need. The code takes the largest whole number
// of device pixels per module that keeps the window well inside the screen, and at
// least `minimumModulePixels`. A click, Esc or closing the window dismisses it.
Window {
    id: zoom

    property alias text: code.text
    property alias level: code.level
    property alias minimumModulePixels: code.minimumModulePixels
    readonly property alias code: code

    signal dismissed()

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: "white"
    width: Math.max(1, code.side)
    height: Math.max(1, code.side)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onClosing: zoom.dismissed()
    onVisibleChanged: if (visible) {
        requestActivate()
        code.forceActiveFocus()
    }

    QrCodeItem {
        id: code
        anchors.fill: parent
        // Room for the window's frame and the desktop's panels.
        maximumSide: Math.max(0, Math.min(Screen.desktopAvailableWidth,
                                          Screen.desktopAvailableHeight) - 96)
        focus: true
        Keys.onEscapePressed: zoom.dismissed()
        Accessible.role: Accessible.Graphic
        Accessible.name: zoom.title
    }
    TapHandler { onTapped: zoom.dismissed() }
}
