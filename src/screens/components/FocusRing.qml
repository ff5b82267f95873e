import QtQuick
import Halvorn

// The keyboard focus ring: two pixels of the accent colour just outside the item it
// is declared in. The owner says when it shows, as a rule while focus came from the
// keyboard (a control's visualFocus): a click shows none. As it shows, the nearest
// scrolling view brings the item into sight.
Rectangle {
    id: ring
    objectName: "focusRing"
    property bool shown: false
    // How far the ring lies outside its item.
    property real gap: 2

    anchors.fill: parent
    anchors.margins: -gap
    z: 100
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: PQTheme.cyan
    radius: 8

    onShownChanged: if (shown) reveal()
    function reveal() {
        for (let node = ring.parent ? ring.parent.parent : null; node; node = node.parent) {
            const view = node as Flickable
            if (!view || !view.interactive || view.contentHeight <= view.height) continue
            const top = ring.mapToItem(view.contentItem, 0, 0).y
            const bottom = top + ring.height
            const start = view.originY
            const end = view.originY + view.contentHeight - view.height
            if (top < view.contentY) view.contentY = Math.max(start, top - 8)
            else if (bottom > view.contentY + view.height) view.contentY = Math.min(end, bottom - view.height + 8)
            return
        }
    }
}
