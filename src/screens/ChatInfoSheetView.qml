import QtQuick
import Halvorn

// Conversation options for one chat (placeholder until the full sheet lands).
Item {
    id: root
    required property MessengerBridge viewModel
    required property string chatId
    signal dismissRequested()
}
