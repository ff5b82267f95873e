import QtQuick
import Halvorn

// A small capsule badge: text in `tint` on `fill`.
Rectangle {
    id: capsule
    property alias text: label.text
    property color tint: PQTheme.cyan
    property color fill: PQTheme.alpha(tint, 0.16)
    property int pixelSize: PQTheme.caption2
    property int weight: Font.DemiBold
    property real horizontalPadding: 6
    property real verticalPadding: 2

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: fill

    Text {
        id: label
        anchors.centerIn: parent
        // Given less than its text needs, the capsule elides rather than overflows.
        width: Math.min(implicitWidth, Math.max(0, capsule.width - 2 * capsule.horizontalPadding))
        elide: Text.ElideRight
        color: capsule.tint
        font.pixelSize: capsule.pixelSize
        font.weight: capsule.weight
    }
}
