import QtQuick
import Halvorn

// A modal panel sliding up over the screen. It closes with Esc (through the host),
// a drag down on its grabber, or its content resetting its flag.
Item {
    id: sheet
    property bool presented: false
    property url source
    property var properties: ({})
    property int serial: 0
    readonly property Item content: loader.item as Item

    signal dismissRequested()
    function dismiss() { dismissRequested() }

    visible: presented || slide.running || panel.y < height
    enabled: presented
    // Each opening loads afresh, also while the last content is still sliding away.
    onPresentedChanged: {
        if (!presented) return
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
        width: parent.width
        height: parent.height - 44
        property real restY: parent.height - height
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
