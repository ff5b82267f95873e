import QtQuick
import QtQuick.Controls
import Halvorn

// One swipe action: icon over label, white on its tint. The swipe delegate routes
// clicks on its revealed items through its attached signal, not to child controls.
Rectangle {
    id: action
    property string symbol: ""
    property string text: ""
    property color tint: PQTheme.cyan
    signal clicked()

    width: 74
    radius: 14
    color: tint
    opacity: SwipeDelegate.pressed ? 0.75 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
    SwipeDelegate.onClicked: clicked()

    Column {
        anchors.centerIn: parent
        spacing: 4
        PQIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: action.symbol
            size: 20
            color: "white"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: action.text
            color: "white"
            font.pixelSize: PQTheme.caption
            font.weight: Font.DemiBold
        }
    }
}
