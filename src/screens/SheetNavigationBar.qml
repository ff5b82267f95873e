import QtQuick
import QtQuick.Controls
import Halvorn

// A sheet's own bar: the title inline in the middle and one text button at the
// trailing end ("Done", "Close") in cyan.
Item {
    id: bar
    property string title: ""
    property string actionText: "Done"

    signal actionClicked()

    implicitHeight: 44

    Text {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * (action.width + 16))
        text: bar.title
        color: PQTheme.text
        font.pixelSize: PQTheme.headline
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    KeyButton {
        id: action
        objectName: "sheetBarAction"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.actionText
        horizontalPadding: 8
        verticalPadding: 6
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: bar.actionClicked()
        contentItem: Text {
            text: action.text
            color: PQTheme.cyan
            font.pixelSize: PQTheme.body
            font.weight: Font.DemiBold
            opacity: action.pressed ? 0.55 : 1
        }
        background: Rectangle {
            radius: 8
            color: action.hovered ? PQTheme.alpha(PQTheme.text, 0.06) : "transparent"
        }
    }
}
