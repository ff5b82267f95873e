import QtQuick
import Halvorn

// The desktop's stand-in for the system biometric prompt: while the fingerprint
// reader waits, the reason text and a way to cancel.
Item {
    id: overlay
    objectName: "biometricPromptOverlay"
    property BiometricPrompt prompt: null
    readonly property bool shown: prompt !== null && prompt.shown

    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    }

    PQGlassCard {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        height: column.implicitHeight + 40
        borderColor: PQTheme.borderStrong
        color: PQTheme.bgElevated

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 14

            PQIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "faceid"
                size: 44
                color: PQTheme.cyan
            }
            Text {
                width: parent.width
                text: "Touch the fingerprint reader"
                color: PQTheme.text
                font.pixelSize: PQTheme.headline
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "biometricPromptReason"
                width: parent.width
                text: overlay.prompt ? overlay.prompt.reason : ""
                color: PQTheme.muted
                font.pixelSize: PQTheme.subheadline
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            PQTextButton {
                objectName: "biometricPromptCancel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Cancel"
                onClicked: if (overlay.prompt) overlay.prompt.cancel()
            }
        }
    }

    Keys.onEscapePressed: if (prompt) prompt.cancel()
    onShownChanged: if (shown) forceActiveFocus()
}
