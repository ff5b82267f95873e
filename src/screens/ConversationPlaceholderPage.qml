import QtQuick
import QtQuick.Controls
import Halvorn

// A pushed conversation until its screen exists: the name and the way back.
Item {
    id: page
    property MessengerBridge viewModel
    property string chatId
    property int revision: 0
    readonly property var chat: {
        revision  // read again whenever the conversations change
        return viewModel.chat(chatId)
    }
    Connections {
        target: page.viewModel
        function onChatsChanged() { page.revision++ }
    }

    PQBackground { anchors.fill: parent }

    Item {
        id: bar
        width: parent.width
        height: 48
        PQIconButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "Back"
            symbol: "chevron.left"
            tint: PQTheme.cyan
            onClicked: page.viewModel.popConversation()
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 120
            horizontalAlignment: Text.AlignHCenter
            text: page.chat.name !== undefined ? page.chat.name : "Conversation unavailable"
            color: PQTheme.text
            font.pixelSize: PQTheme.headline
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }
}
