import QtQuick
import Halvorn

// The toast capsule: caption semibold cyan on bgElevated at 95 %, outlined in
// borderStrong, 14 points of inset sideways and 8 above and below.
Rectangle {
    id: capsule
    property alias text: label.text
    property real maximumWidth: 400

    implicitWidth: Math.min(label.implicitWidth + 28, maximumWidth)
    implicitHeight: label.implicitHeight + 16
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: PQTheme.alpha(PQTheme.bgElevated, 0.95)
    border.width: 1
    border.color: PQTheme.borderStrong
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        objectName: "toastText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, capsule.maximumWidth - 28)
        color: PQTheme.cyan
        font.pixelSize: PQTheme.caption
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
