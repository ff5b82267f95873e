import QtQuick
import Halvorn

// A stand-in sheet for the presentation mechanism's tests.
Rectangle {
    required property MessengerBridge viewModel
    property string chatId: ""
    objectName: "probeSheet"
    color: "transparent"
}
