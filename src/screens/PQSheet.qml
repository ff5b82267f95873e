import QtQuick
import Halvorn

// A modal panel sliding up over the screen. It closes with Esc (through the host),
// a drag down on its grabber, or its content resetting its flag. On a narrow window
// it is a sheet from the bottom edge; on a wide one a centred panel of bounded
// width, so its forms keep a readable measure.
Item {
    id: sheet
    property bool presented: false
    readonly property bool asPanel: LayoutMetrics.isWide(width)
    readonly property alias panel: panel
    property url source
    property var properties: ({})
    property int serial: 0
    readonly property Item content: loader.item as Item

    signal dismissRequested()
    function dismiss() { dismissRequested() }

    // ---- the keyboard: kept inside while up, given back to its opener after ----
    // What lies under an open sheet is disabled by its owner, so the Tab cycle stays
    // within the sheet. The control that had the keyboard before it came up gets it
    // back when it goes.
    property Item opener: null
    function isInside(item) {
        for (let node = item; node; node = node.parent) if (node === sheet) return true
        return false
    }
    function noteFocus() {
        const item = sheet.Window.activeFocusItem
        const window = sheet.Window.window
        if (!item || !window || item === window.contentItem || !item.enabled || isInside(item)) return
        opener = item
    }
    function takeFocus() {
        if (!presented || !loader.item || isInside(sheet.Window.activeFocusItem)) return
        sheet.content.forceActiveFocus()
    }
    function returnFocus() {
        if (presented || !opener || !opener.visible || !opener.enabled) return
        if (isInside(sheet.Window.activeFocusItem) || !sheet.Window.activeFocusItem
                || sheet.Window.activeFocusItem === sheet.Window.window?.contentItem
                || sheet.Window.activeFocusItem === opener)
            opener.forceActiveFocus(Qt.TabFocusReason)
    }
    // A turn later, once what lay under the sheet is enabled again.
    Timer {
        id: returnFocusSoon
        interval: 0
        onTriggered: sheet.returnFocus()
    }
    Connections {
        target: sheet.Window.window
        enabled: !sheet.presented
        function onActiveFocusItemChanged() { sheet.noteFocus() }
    }

    visible: presented || slide.running || panel.y < height
    enabled: presented
    // Each opening loads afresh, also while the last content is still sliding away.
    onPresentedChanged: {
        if (!presented) {
            returnFocusSoon.restart()
            return
        }
        if (loader.item) loader.source = ""
        nextTurnLoad.restart()
    }

    // Dimmed backdrop; it also keeps clicks away from what lies underneath.
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: sheet.presented ? 0.45 : 0
        Behavior on opacity { NumberAnimation { duration: 220 } }
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        width: sheet.asPanel ? Math.min(LayoutMetrics.panelWidth, sheet.width - 48)
                             : Math.min(sheet.width, LayoutMetrics.sheetMaximumWidth)
        height: sheet.asPanel ? Math.min(sheet.height - 2 * LayoutMetrics.sheetTopGap, LayoutMetrics.panelMaximumHeight)
                              : sheet.height - LayoutMetrics.sheetTopGap
        x: Math.round((sheet.width - width) / 2)
        property real restY: sheet.asPanel ? Math.round((sheet.height - height) / 2) : sheet.height - height
        property real dragOffset: 0
        y: (sheet.presented ? restY : sheet.height) + dragOffset
        Behavior on y { enabled: !drag.active; NumberAnimation { id: slide; duration: 280; easing.type: Easing.OutCubic } }
        radius: 16
        color: PQTheme.bg
        border.width: 1
        border.color: PQTheme.border
        clip: true

        Loader {
            id: loader
            anchors.fill: parent
            anchors.topMargin: 14
            active: sheet.presented || slide.running
            // Loaded a turn later, once every binding of the flag change has settled
            // (the verification sheet's id among them).
            // Reactivated with its source still set, a Loader rebuilds the item with
            // the properties of the first opening (a stale conversation id): forget it.
            onActiveChanged: if (active) nextTurnLoad.restart(); else source = ""
            onLoaded: sheet.takeFocus()
            function load() {
                // Not while merely sliding (the first layout slides every sheet).
                if (active && sheet.presented && !item && String(sheet.source) !== "")
                    setSource(sheet.source, sheet.properties)
            }
        }
        // Loads on the next turn of the event loop; restarts collapse into one.
        Timer {
            id: nextTurnLoad
            interval: 0
            onTriggered: loader.load()
        }

        // The grabber: a drag down far enough, or fast enough, dismisses.
        Item {
            width: parent.width
            height: 28
            Rectangle {
                visible: !sheet.asPanel
                anchors.horizontalCenter: parent.horizontalCenter
                y: 6
                width: 36
                height: 5
                radius: 2.5
                color: PQTheme.alpha(PQTheme.muted, 0.5)
            }
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onTranslationChanged: panel.dragOffset = Math.max(0, translation.y)
                onActiveChanged: {
                    if (active) return
                    if (panel.dragOffset > 120 || centroid.velocity.y > 900) sheet.dismiss()
                    panel.dragOffset = 0
                }
            }
        }
    }
}
