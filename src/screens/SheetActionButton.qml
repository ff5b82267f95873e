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

    contentItem: ButtonLabel {
        symbol: button.symbol
        text: button.text
        font: button.font
        color: button.textColor
    }
    background: Rectangle {
        radius: button.radius
        color: button.fill
        border.width: 1
        border.color: button.outline
        opacity: button.pressed ? 0.7 : 1
    }

    // The symbol and the label, centred; the label wraps when the row is narrow.
    component ButtonLabel: Item {
        id: label
        property string symbol
        property string text
        property font font
        property color color
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6
            PQIcon {
                id: icon
                visible: label.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: label.symbol
                size: label.font.pixelSize + 2
                color: label.color
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, label.width - (icon.visible ? icon.width + row.spacing : 0))
                text: label.text
                font: label.font
                color: label.color
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
