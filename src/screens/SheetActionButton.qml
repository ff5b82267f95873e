import QtQuick
import QtQuick.Controls
import Halvorn

// A button as wide as it is laid out, its symbol and label centred: the sheets'
// action rows. Colours, corner radius and type are the caller's.
AbstractButton {
    id: button
    property string symbol: ""
    property color textColor: PQTheme.text
    property color fill: PQTheme.bgCard
    property color outline: PQTheme.border
    property real radius: 12

    focusPolicy: Qt.TabFocus
    horizontalPadding: 12
    verticalPadding: 12
    font.pixelSize: PQTheme.subheadline
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6
            PQIcon {
                id: icon
                visible: button.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: button.font.pixelSize + 2
                color: button.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.parent.width - (icon.visible ? icon.width + row.spacing : 0))
                text: button.text
                font: button.font
                color: button.textColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
    background: Rectangle {
        radius: button.radius
        color: button.fill
        border.width: 1
        border.color: button.outline
        opacity: button.pressed ? 0.7 : 1
    }
}
