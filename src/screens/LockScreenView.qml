import QtQuick
import QtQuick.Controls
import Halvorn

// Covers the application while the vault is locked: the PIN field, "Unlock Vault"
// and biometric unlock. It shows nothing about the configured PINs.
Item {
    id: lock
    objectName: "lockScreen"
    required property MessengerBridge viewModel

    property string pinInput: ""
    property bool showError: false


    function unlock() {
        if (lock.viewModel.unlockWithPIN(lock.pinInput)) {
            lock.pinInput = ""
            lock.showError = false
        } else {
            lock.showError = true
        }
    }

    PQBackground { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 18

        Rectangle {
            objectName: "lockIconTile"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 18
            color: PQTheme.alpha(PQTheme.cyan, 0.16)
            border.width: 1
            border.color: PQTheme.borderStrong
            PQIcon {
                anchors.centerIn: parent
                name: "lock.shield.fill"
                size: PQTheme.title
                color: PQTheme.cyan
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Halvorn Vault Locked"
            color: PQTheme.text
            font.pixelSize: PQTheme.title3
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        TextField {
            id: pinField
            objectName: "pinField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 260)
            text: lock.pinInput
            onTextChanged: lock.pinInput = text
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            placeholderText: "Enter PIN"
            // The style hides a centred placeholder while the field has focus, and
            // this field always has it: the background draws the placeholder instead.
            placeholderTextColor: "transparent"
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            // While empty the caret stands just before the centred placeholder, not
            // in the middle of it.
            readonly property bool blank: length === 0 && preeditText === ""
            horizontalAlignment: blank ? TextInput.AlignLeft : TextInput.AlignHCenter
            padding: 12
            leftPadding: blank ? Math.max(12, Math.round((width - placeholderMetrics.advanceWidth) / 2) - 4) : 12
            TextMetrics {
                id: placeholderMetrics
                font: pinField.font
                text: pinField.placeholderText
            }
            color: PQTheme.text
            selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
            font.pixelSize: PQTheme.body
            focus: true
            Accessible.name: "Enter PIN"
            Accessible.passwordEdit: true
            FocusRing {
                shown: pinField.activeFocus && (pinField.focusReason === Qt.TabFocusReason
                                                || pinField.focusReason === Qt.BacktabFocusReason)
                radius: 14
            }
            background: Rectangle {
                objectName: "pinFieldBackground"
                radius: 12
                color: PQTheme.bgCard
                border.width: 1
                border.color: lock.showError ? PQTheme.red : PQTheme.borderStrong
                Text {
                    x: Math.round((parent.width - placeholderMetrics.advanceWidth) / 2)
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pinField.length === 0 && pinField.preeditText === ""
                    text: pinField.placeholderText
                    color: PQTheme.muted
                    font: pinField.font
                }
            }
            // Return does nothing here: only the button unlocks.
            Keys.onReturnPressed: (event) => event.accepted = true
            Keys.onEnterPressed: (event) => event.accepted = true
        }

        Text {
            objectName: "pinError"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: lock.showError
            text: "Incorrect PIN."
            color: PQTheme.red
            font.pixelSize: PQTheme.caption
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            PQTextButton {
                objectName: "unlockButton"
                text: "Unlock Vault"
                horizontalPadding: 22
                verticalPadding: 12
                fill: PQTheme.alpha(PQTheme.cyan, 0.24)
                outline: PQTheme.cyan
                onClicked: lock.unlock()
            }
            PQTextButton {
                objectName: "faceIdButton"
                text: "Face ID"
                symbol: "faceid"
                horizontalPadding: 18
                verticalPadding: 12
                fill: PQTheme.bgCard
                outline: PQTheme.border
                // The answer is not used: a failure shows nothing and leaves the
                // field and the error as they are.
                onClicked: lock.viewModel.unlockWithBiometrics()
            }
        }
    }

    Component.onCompleted: pinField.forceActiveFocus()
}
