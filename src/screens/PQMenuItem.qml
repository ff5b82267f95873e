import QtQuick
import QtQuick.Controls
import Halvorn

// A menu entry: a symbol (by its name in icon.name) and the title.
MenuItem {
    id: item
    property color tint: PQTheme.text
    property color textColor: PQTheme.text

    implicitHeight: 36
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: PQTheme.subheadline
    // The menu's arrows move between entries; Return and Enter choose as Space does,
    // and so does the accessible Press action.
    Accessible.name: text
    Accessible.onPressAction: item.clicked()
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()

    contentItem: Row {
        spacing: 10
        PQIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.icon.name
            size: 18
            color: item.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: item.font
            color: item.textColor
        }
    }
    background: Rectangle {
        radius: 8
        color: item.highlighted ? PQTheme.alpha(PQTheme.cyan, 0.14) : "transparent"
    }
}
