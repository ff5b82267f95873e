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
        color: capsule.tint
        font.pixelSize: capsule.pixelSize
        font.weight: capsule.weight
    }
}
