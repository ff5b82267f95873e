pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// One conversation's options: its peer identity, verification, the disappearing
// timer, a forced ratchet rotation, the pin/mute/archive/block switches, the offline
// envelope exchange with real keys, and clearing or deleting it. The values shown
// follow the conversation object, which announces each change of the conversation;
// once the conversation is gone only the bar is left.
Item {
    id: root
    objectName: "chatInfoSheetView"
    required property MessengerBridge viewModel
    required property string chatId
    signal dismissRequested()

    property bool confirmClear: false
    property bool confirmDelete: false
    property string envelopePlaintext: ""
    property string envelopeOutput: ""
    property string envelopeInput: ""
    property string decryptedPreview: ""

    readonly property bool found: conversation.exists

    Conversation {
        id: conversation
        bridge: root.viewModel
        chatId: root.chatId
    }

    // "Off", or the option followed by " auto-delete".
    function timerTitle(option) { return option === "Off" ? "Off" : option + " auto-delete" }

    // Closes this sheet first: the verification sheet belongs to the inbox and opens
    // over whatever is left.
    function openVerification() {
        const vm = viewModel
        const id = chatId
        dismissRequested()
        vm.verifySheetChatID = id
    }

    function sealEnvelope() {
        const envelope = viewModel.sealEnvelope(envelopePlaintext, chatId)
        if (envelope !== "") envelopeOutput = envelope
    }

    function decryptEnvelope() { decryptedPreview = viewModel.openEnvelope(envelopeInput) }

    function clearHistory() {
        confirmClear = false
        viewModel.clearChatHistory(chatId)
    }

    function deleteConversation() {
        confirmDelete = false
        const vm = viewModel
        const id = chatId
        dismissRequested()
        vm.deleteChat(id)
    }

    // ---- the grouped form's parts ----

    // A section: the header drawn in capitals, its rows on one card, an optional footer.
    component FormSection: ColumnLayout {
        id: section
        property string header: ""
        property string footer: ""
        default property alias rows: rowColumn.data
        Layout.fillWidth: true
        spacing: 6
        Text {
            Layout.leftMargin: 14
            text: section.header
            color: PQTheme.muted
            font.pixelSize: PQTheme.footnote
            font.capitalization: Font.AllUppercase
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: rowColumn.implicitHeight
            radius: 10
            color: PQTheme.bgCard
            clip: true
            ColumnLayout {
                id: rowColumn
                width: parent.width
                spacing: 0
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            visible: section.footer !== ""
            text: section.footer
            color: PQTheme.muted
            font.pixelSize: PQTheme.footnote
            wrapMode: Text.Wrap
        }
    }

    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        implicitHeight: 1
        color: PQTheme.border
    }

    // A row that acts: symbol and title in one colour.
    component ButtonRow: KeyButton {
        id: buttonRow
        property string symbol: ""
        property color tint: PQTheme.cyan
        Layout.fillWidth: true
        implicitHeight: 46
        leftPadding: 14
        rightPadding: 14
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            color: buttonRow.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent"
        }
        contentItem: RowLayout {
            spacing: 10
            PQIcon {
                visible: buttonRow.symbol !== ""
                Layout.preferredWidth: 24
                name: buttonRow.symbol
                color: buttonRow.tint
                size: 20
            }
            Text {
                Layout.fillWidth: true
                text: buttonRow.text
                color: buttonRow.tint
                font.pixelSize: PQTheme.body
                wrapMode: Text.Wrap
            }
        }
    }

    // A switch that shows the conversation's flag and asks for the flip; the flag
    // changes only when the state object says so.
    component SwitchRow: KeyButton {
        id: switchRow
        property bool isOn: false
        property color tint: PQTheme.green
        Layout.fillWidth: true
        implicitHeight: 46
        leftPadding: 14
        rightPadding: 14
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.CheckBox
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: isOn
        Accessible.onToggleAction: switchRow.activate()
        background: Rectangle {
            color: switchRow.pressed ? PQTheme.alpha(PQTheme.text, 0.05) : "transparent"
        }
        contentItem: RowLayout {
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: switchRow.text
                color: PQTheme.text
                font.pixelSize: PQTheme.body
                elide: Text.ElideRight
            }
            Rectangle {
                implicitWidth: 51
                implicitHeight: 31
                radius: height / 2
                color: switchRow.isOn ? switchRow.tint : PQTheme.alpha(PQTheme.text, 0.16)
                Behavior on color { ColorAnimation { duration: 120 } }
                Rectangle {
                    width: 27
                    height: 27
                    radius: height / 2
                    y: 2
                    x: switchRow.isOn ? parent.width - width - 2 : 2
                    Behavior on x { NumberAnimation { duration: 120 } }
                    color: "white"
                }
            }
        }
    }

    component EnvelopeField: TextField {
        id: envelopeField
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        color: PQTheme.text
        placeholderTextColor: PQTheme.muted
        selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
        font.pixelSize: PQTheme.body
        leftPadding: 0
        rightPadding: 0
        topPadding: 8
        bottomPadding: 8
        inputMethodHints: Qt.ImhNoPredictiveText
        Accessible.name: placeholderText
        background: Item {}
    }

    // An action sheet: the title, the destructive choice, and "Cancel" apart. Closing
    // it any way but the choice does nothing.
    component Confirmation: Item {
        id: confirmation
        property string title: ""
        property string actionText: ""
        property bool shown: false
        signal accepted()
        signal cancelled()
        anchors.fill: parent
        z: 20
        visible: shown
        focus: shown
        onShownChanged: if (shown) forceActiveFocus()
        Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
        Keys.onEscapePressed: confirmation.cancelled()

        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.45
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onClicked: confirmation.cancelled()
                onWheel: (wheel) => wheel.accepted = true
            }
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: choiceColumn.implicitHeight
                radius: 14
                color: PQTheme.bgElevated
                border.width: 1
                border.color: PQTheme.border
                clip: true
                Accessible.role: Accessible.AlertMessage
                Accessible.name: confirmation.title
                ColumnLayout {
                    id: choiceColumn
                    width: parent.width
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        Layout.margins: 14
                        text: confirmation.title
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.footnote
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: PQTheme.border }
                    KeyButton {
                        id: acceptButton
                        objectName: "confirmAction"
                        Layout.fillWidth: true
                        implicitHeight: 54
                        text: confirmation.actionText
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: confirmation.accepted()
                        background: Rectangle { color: acceptButton.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent" }
                        contentItem: Text {
                            text: acceptButton.text
                            color: PQTheme.destructive
                            font.pixelSize: PQTheme.title3
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
            KeyButton {
                id: cancelButton
                objectName: "confirmCancel"
                Layout.fillWidth: true
                implicitHeight: 54
                text: "Cancel"
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: confirmation.cancelled()
                background: Rectangle {
                    radius: 14
                    color: cancelButton.pressed ? Qt.lighter(PQTheme.bgElevated, 1.3) : PQTheme.bgElevated
                    border.width: 1
                    border.color: PQTheme.border
                }
                contentItem: Text {
                    text: cancelButton.text
                    color: PQTheme.cyan
                    font.pixelSize: PQTheme.title3
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    // ---- the sheet ----

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Chat Options"
        actionText: "Done"
        onActionClicked: root.dismissRequested()
    }

    Flickable {
        id: scroller
        objectName: "chatInfoForm"
        visible: root.found
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * 16
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: "Chat Options"
        }

        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: scroller.width - 2 * 16
            spacing: 24

            FormSection {
                header: "Peer Identity"
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 6
                    Text {
                        objectName: "peerName"
                        Layout.fillWidth: true
                        text: conversation.name
                        color: PQTheme.text
                        font.pixelSize: PQTheme.headline
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    TextEdit {
                        objectName: "peerAccountId"
                        Layout.fillWidth: true
                        text: conversation.accountId
                        readOnly: true
                        selectByMouse: true
                        color: PQTheme.cyan
                        selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
                        font.family: PQTheme.monoFamily
                        font.pixelSize: PQTheme.caption2
                        wrapMode: TextEdit.WrapAnywhere
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "peerEpochLine"
                        Layout.fillWidth: true
                        text: root.found ? conversation.algorithmBadge + " • Ratchet Epoch #" + conversation.ratchetCounter : ""
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption
                        wrapMode: Text.Wrap
                    }
                }
                RowDivider {}
                ButtonRow {
                    objectName: "copyPeerIdButton"
                    text: "Copy Peer PQ ID"
                    symbol: "doc.on.doc"
                    onClicked: root.viewModel.copyWithAutoClear(conversation.accountId, "Copied Peer ID")
                }
            }

            FormSection {
                header: "Cryptography & Ephemeral Rules"
                ButtonRow {
                    objectName: "safetyNumberButton"
                    readonly property bool verified: conversation.isVerified
                    text: verified ? "Safety Number Verified" : "Verify Safety Number / QR"
                    symbol: verified ? "checkmark.shield.fill" : "exclamationmark.shield"
                    tint: verified ? PQTheme.green : PQTheme.amber
                    onClicked: root.openVerification()
                }
                RowDivider {}
                KeyButton {
                    id: timerPicker
                    objectName: "timerPicker"
                    readonly property string current: conversation.disappearingTimer
                    Layout.fillWidth: true
                    implicitHeight: 46
                    leftPadding: 14
                    rightPadding: 14
                    text: "Disappearing Messages"
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.ComboBox
                    Accessible.name: text
                    Accessible.description: root.timerTitle(current)
                    onClicked: timerMenu.popup(timerPicker, timerPicker.width - timerMenu.width - 8, timerPicker.height - 4)
                    background: Rectangle {
                        color: timerPicker.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Text {
                            Layout.fillWidth: true
                            text: timerPicker.text
                            color: PQTheme.text
                            font.pixelSize: PQTheme.body
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "timerValue"
                            text: root.timerTitle(timerPicker.current)
                            color: PQTheme.muted
                            font.pixelSize: PQTheme.body
                        }
                        PQIcon {
                            name: "chevron.down"
                            color: PQTheme.muted
                            size: 16
                        }
                    }
                    PQMenu {
                        id: timerMenu
                        objectName: "disappearingTimerMenu"
                        implicitWidth: 220
                        Repeater {
                            model: root.viewModel.timerOptions
                            delegate: PQMenuItem {
                                required property string modelData
                                objectName: "timerOption_" + modelData
                                text: root.timerTitle(modelData)
                                icon.name: modelData === timerPicker.current ? "checkmark" : ""
                                tint: PQTheme.cyan
                                onTriggered: root.viewModel.updateTimer(modelData, root.chatId)
                            }
                        }
                    }
                }
                RowDivider {}
                ButtonRow {
                    objectName: "rotateRatchetButton"
                    text: "Rotate PQ Ratchet Keys Now"
                    symbol: "arrow.triangle.2.circlepath"
                    onClicked: root.viewModel.resetPQRatchet(root.chatId)
                }
            }

            FormSection {
                header: "Conversation Controls"
                SwitchRow {
                    objectName: "pinSwitch"
                    text: "Pin Conversation"
                    isOn: conversation.isPinned
                    onClicked: root.viewModel.togglePin(root.chatId)
                }
                RowDivider {}
                SwitchRow {
                    objectName: "muteSwitch"
                    text: "Mute Notifications"
                    isOn: conversation.isMuted
                    onClicked: root.viewModel.toggleMute(root.chatId)
                }
                RowDivider {}
                SwitchRow {
                    objectName: "archiveSwitch"
                    text: "Archive Chat"
                    isOn: conversation.isArchived
                    onClicked: root.viewModel.toggleArchive(root.chatId)
                }
                RowDivider {}
                SwitchRow {
                    objectName: "blockSwitch"
                    text: "Block Contact"
                    tint: PQTheme.red
                    isOn: conversation.isBlocked
                    onClicked: root.viewModel.toggleBlock(root.chatId)
                }
            }

            FormSection {
                header: "Real Offline ML-KEM-1024 Envelope Exchange"
                footer: "Use this to test real end-to-end ML-KEM-1024 + X25519 encryption/decryption between two physical iPhones before live mixnet servers launch."
                EnvelopeField {
                    objectName: "envelopePlaintextField"
                    text: root.envelopePlaintext
                    onTextChanged: root.envelopePlaintext = text
                    placeholderText: "Message to seal with ML-KEM-1024..."
                }
                RowDivider {}
                ButtonRow {
                    objectName: "sealEnvelopeButton"
                    text: "Seal Real PQ Envelope (hvn-sealed:v1:...)"
                    onClicked: root.sealEnvelope()
                }
                RowDivider { visible: root.envelopeOutput !== "" }
                Text {
                    objectName: "envelopeOutput"
                    visible: root.envelopeOutput !== ""
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: root.envelopeOutput
                    color: PQTheme.aqua
                    font.family: PQTheme.monoFamily
                    font.pixelSize: PQTheme.caption2
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                RowDivider {}
                EnvelopeField {
                    objectName: "envelopeInputField"
                    text: root.envelopeInput
                    onTextChanged: root.envelopeInput = text
                    placeholderText: "Paste incoming hvn-sealed:v1:... envelope"
                }
                RowDivider {}
                ButtonRow {
                    objectName: "decryptEnvelopeButton"
                    text: "Decrypt Received Envelope with My Key"
                    tint: PQTheme.green
                    onClicked: root.decryptEnvelope()
                }
                RowDivider { visible: root.decryptedPreview !== "" }
                Text {
                    objectName: "decryptedPreview"
                    visible: root.decryptedPreview !== ""
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: root.decryptedPreview
                    color: PQTheme.text
                    font.pixelSize: PQTheme.caption
                    wrapMode: Text.Wrap
                }
            }

            FormSection {
                header: "Destructive Actions"
                ButtonRow {
                    objectName: "clearHistoryButton"
                    text: "Clear Message History"
                    symbol: "eraser"
                    tint: PQTheme.destructive
                    onClicked: root.confirmClear = true
                }
                RowDivider {}
                ButtonRow {
                    objectName: "deleteConversationButton"
                    text: "Delete Conversation"
                    symbol: "trash"
                    tint: PQTheme.destructive
                    onClicked: root.confirmDelete = true
                }
            }
        }
    }

    Confirmation {
        objectName: "clearConfirmation"
        title: "Clear all messages in this chat?"
        actionText: "Clear All Messages"
        shown: root.confirmClear && root.found
        onAccepted: root.clearHistory()
        onCancelled: root.confirmClear = false
    }
    Confirmation {
        objectName: "deleteConfirmation"
        title: "Delete this conversation permanently?"
        actionText: "Delete Conversation"
        shown: root.confirmDelete && root.found
        onAccepted: root.deleteConversation()
        onCancelled: root.confirmDelete = false
    }
}
