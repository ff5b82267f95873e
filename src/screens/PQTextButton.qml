import QtQuick
import Halvorn

// A text button with a tinted fill and outline, rounded 12 points.
KeyButton {
    id: button
    focusRingRadius: 14
    property color tint: PQTheme.cyan
    property color fill: PQTheme.alpha(tint, 0.24)
    property color outline: tint
    property color textColor: PQTheme.cyan
    property string symbol: ""

    // A click leaves the keyboard where it was (in the PIN field, say).
    focusPolicy: Qt.TabFocus
    horizontalPadding: 22
    verticalPadding: 12
    font.pixelSize: PQTheme.subheadline
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Row {
        spacing: 6
        PQIcon {
            visible: button.symbol !== ""
            name: button.symbol
            size: button.font.pixelSize + 3
            color: button.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 12
        color: button.fill
        border.width: 1
        border.color: button.outline
        opacity: button.pressed ? 0.7 : 1
    }
}
