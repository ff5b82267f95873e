import QtQuick
import Halvorn

// A stand-in verification sheet: it receives the conversation id.
Rectangle {
    required property MessengerBridge viewModel
    required property string chatId
    objectName: "verifyProbeSheet"
    color: "transparent"
}
