import QtQuick
import Halvorn

// A borderless icon button of the navigation bar.
KeyButton {
    id: button
    focusRingRadius: width / 2 + 2
    property string symbol: ""
    property color tint: PQTheme.text
    property real iconSize: 22

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: PQIcon {
        name: button.symbol
        color: button.tint
        size: button.iconSize
        opacity: button.pressed ? 0.55 : 1
    }
    background: Rectangle {
        radius: width / 2
        color: button.hovered ? PQTheme.alpha(PQTheme.text, 0.06) : "transparent"
    }
}
