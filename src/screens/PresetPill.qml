import QtQuick
import QtQuick.Controls
import Halvorn

// The anonymity preset at a glance; opens the mixnet sheet.
KeyButton {
    id: pill
    focusRingRadius: height / 2 + 2
    required property MessengerBridge viewModel
    objectName: "presetPill"

    text: viewModel.preset === "max"
          ? "Guard Locked \u2022 5-Hop PQ Mixnet \u2022 Cover On"
          : "Guard Locked \u2022 Balanced Mobile \u2022 PIR Burst"
    horizontalPadding: 12
    verticalPadding: 6
    Accessible.role: Accessible.Button
    Accessible.name: text
    onClicked: viewModel.showMixnetSheet = true

    contentItem: Row {
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: PQTheme.green
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            color: PQTheme.text
            font.pixelSize: PQTheme.caption
            font.weight: Font.DemiBold
        }
        PQIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 14
            font.bold: true
            color: PQTheme.muted
        }
    }
    background: Rectangle {
        radius: height / 2
        color: PQTheme.alpha(PQTheme.green, 0.10)
        border.width: 1
        border.color: PQTheme.alpha(PQTheme.green, 0.38)
        opacity: pill.pressed ? 0.7 : 1
    }
}
