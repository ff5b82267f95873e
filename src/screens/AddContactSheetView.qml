pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// Starts a new conversation: a one-to-one contact from a scanned, pasted or typed
// account ID or contact bundle, or a group from a name and its members. The sheet
// only collects text; the state object's operations parse it and report errors as
// toasts. A failed add keeps the sheet open with everything typed, so it can be
// corrected; both modes keep their inputs when switching between them.
Item {
    id: sheet
    objectName: "addContactSheet"
    required property MessengerBridge viewModel

    property int mode: 0
    property string contactInput: ""
    property string nicknameInput: ""
    property string groupNameInput: ""
    property string groupMembersInput: ""
    property bool showQRScanner: false

    readonly property alias scannerSheet: scannerSheet

    function dismiss() { viewModel.showAddContactSheet = false }

    function paste() {
        const text = viewModel.clipboardText()
        if (text !== undefined) contactInput = text
    }

    function addContact() {
        if (viewModel.addContact(contactInput, nicknameInput)) dismiss()
    }

    function createGroup() {
        if (viewModel.createGroup(groupNameInput, groupMembersInput)) dismiss()
    }

    // A new identity each time, dropped at once: its envelopes can never be opened.
    function fillSamplePeer() {
        const bundle = viewModel.sampleContactBundle("Maya_PQ")
        if (bundle === "") return
        contactInput = bundle
        nicknameInput = "Maya_PQ"
    }

    function receiveScan(text) { contactInput = text }

    // The camera stops as soon as the scanner is dismissed, not when it has slid away.
    onShowQRScannerChanged: if (!showQRScanner && scannerSheet.content) (scannerSheet.content as QRScannerSheet).stopCapture()

    // ---- parts ----

    component FieldLabel: Text {
        Layout.fillWidth: true
        color: PQTheme.muted
        font.pixelSize: PQTheme.caption
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    component LineField: TextField {
        id: lineField
        Layout.fillWidth: true
        color: PQTheme.text
        placeholderTextColor: PQTheme.muted
        selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
        font.pixelSize: PQTheme.body
        padding: 12
        inputMethodHints: Qt.ImhNoPredictiveText
        Accessible.name: placeholderText
        background: Rectangle {
            radius: 12
            color: PQTheme.bgCard
            border.width: 1
            border.color: lineField.activeFocus ? PQTheme.borderStrong : PQTheme.border
        }
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "New Chat / Contact"
        actionText: "Cancel"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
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
            Accessible.name: "New Chat / Contact"
        }

        // A plain column: a layout placed directly in another one stops taking its
        // children's size changes after the first arrangement (Qt 6.4), which kept
        // the bundle field at two lines; each side here lays itself out.
        Column {
            id: column
            x: 16
            y: 12
            width: scroller.width - 2 * 16
            spacing: 16

            // The segmented picker "New Conversation Type".
            Rectangle {
                id: picker
                objectName: "modePicker"
                width: column.width
                implicitHeight: 34
                radius: 9
                color: PQTheme.alpha(PQTheme.text, 0.08)
                Accessible.role: Accessible.PageTabList
                Accessible.name: "New Conversation Type"

                Rectangle {
                    x: 2 + sheet.mode * (picker.width - 4) / 2
                    y: 2
                    width: (picker.width - 4) / 2
                    height: picker.height - 4
                    radius: 7
                    color: PQTheme.alpha(PQTheme.text, 0.2)
                    Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                }
                Row {
                    anchors.fill: parent
                    anchors.margins: 2
                    Repeater {
                        model: ["Add 1:1 Contact", "New PQ-MLS Group"]
                        delegate: KeyButton {
                            id: segment
                            required property string modelData
                            required property int index
                            objectName: "modeSegment" + index
                            width: parent.width / 2
                            height: parent.height
                            text: modelData
                            checkable: false
                            focusPolicy: Qt.TabFocus
                            Accessible.role: Accessible.PageTab
                            Accessible.name: text
                            Accessible.selected: sheet.mode === index
                            // The arrows switch to the other mode.
                            Keys.onLeftPressed: sheet.mode = 0
                            Keys.onRightPressed: sheet.mode = 1
                            onClicked: sheet.mode = index
                            contentItem: Text {
                                text: segment.text
                                color: PQTheme.text
                                font.pixelSize: PQTheme.footnote
                                font.weight: sheet.mode === segment.index ? Font.DemiBold : Font.Normal
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            background: Item {}
                        }
                    }
                }
            }

            // ---- one-to-one contact ----
            ColumnLayout {
                objectName: "contactSection"
                width: column.width
                visible: sheet.mode === 0
                spacing: 12

                InlineCodeText {
                    Layout.fillWidth: true
                    source: "Scan a friend's PQ Contact QR or paste their `hvn1...` Account ID / `hvn-contact:v1:...` bundle."
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    SheetActionButton {
                        objectName: "scanQRButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Scan QR"
                        symbol: "qrcode.viewfinder"
                        textColor: PQTheme.cyan
                        fill: PQTheme.alpha(PQTheme.cyan, 0.2)
                        outline: "transparent"
                        onClicked: sheet.showQRScanner = true
                    }
                    SheetActionButton {
                        objectName: "pasteButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Paste"
                        symbol: "doc.on.clipboard"
                        textColor: PQTheme.text
                        fill: PQTheme.bgCard
                        outline: PQTheme.borderStrong
                        onClicked: sheet.paste()
                    }
                }

                FieldLabel { text: "PQ Account ID or Contact Bundle" }
                // Grows with its text from two to five lines, then scrolls.
                ScrollView {
                    id: contactScroll
                    objectName: "contactInputScroll"
                    Layout.fillWidth: true
                    readonly property real lineHeight: contactMetrics.lineSpacing
                    Layout.preferredHeight: Math.min(Math.max(contactField.contentHeight, 2 * lineHeight), 5 * lineHeight)
                                            + contactField.topPadding + contactField.bottomPadding
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    background: Rectangle {
                        radius: 12
                        color: PQTheme.bgCard
                        border.width: 1
                        border.color: contactField.activeFocus ? PQTheme.borderStrong : PQTheme.border
                    }
                    FontMetrics {
                        id: contactMetrics
                        font: contactField.font
                    }
                    TextArea {
                        id: contactField
                        objectName: "contactInputField"
                        text: sheet.contactInput
                        onTextChanged: sheet.contactInput = text
                        placeholderText: "hvn1... or hvn-contact:v1:..."
                        placeholderTextColor: PQTheme.muted
                        color: PQTheme.text
                        selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
                        font.family: PQTheme.monoFamily
                        font.pixelSize: PQTheme.caption
                        wrapMode: TextEdit.WrapAnywhere
                        padding: 12
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        Accessible.name: "PQ Account ID or Contact Bundle"
                        background: null
                    }
                }

                FieldLabel { text: "Local Nickname (optional, stored only on your iPhone)" }
                LineField {
                    id: nicknameField
                    objectName: "nicknameField"
                    text: sheet.nicknameInput
                    onTextChanged: sheet.nicknameInput = text
                    placeholderText: "e.g., Alice (Field)"
                }

                SheetActionButton {
                    objectName: "addContactSubmitButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "Add Contact & Start Encrypted Chat"
                    textColor: PQTheme.text
                    fill: PQTheme.alpha(PQTheme.green, 0.22)
                    outline: PQTheme.alpha(PQTheme.green, 0.6)
                    onClicked: sheet.addContact()
                }

                KeyButton {
                    id: sampleButton
                    objectName: "sampleBundleButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Test with Sample Peer Bundle"
                    padding: 6
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: sheet.fillSamplePeer()
                    contentItem: Text {
                        text: sampleButton.text
                        color: PQTheme.aqua
                        font.pixelSize: PQTheme.caption
                        opacity: sampleButton.pressed ? 0.55 : 1
                    }
                    background: Item {}
                }
            }

            // ---- group ----
            ColumnLayout {
                objectName: "groupSection"
                width: column.width
                visible: sheet.mode !== 0
                spacing: 12

                InlineCodeText {
                    Layout.fillWidth: true
                    source: "Create an RFC 9420 Hybrid PQ-MLS group (`X25519 + ML-KEM-1024`) with per-commit Post-Compromise Security."
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption
                    wrapMode: Text.Wrap
                }

                FieldLabel { text: "Group Name" }
                LineField {
                    objectName: "groupNameField"
                    text: sheet.groupNameInput
                    onTextChanged: sheet.groupNameInput = text
                    placeholderText: "e.g., Core Research"
                }

                FieldLabel { text: "Members (comma-separated aliases or PQ IDs)" }
                LineField {
                    objectName: "groupMembersField"
                    text: sheet.groupMembersInput
                    onTextChanged: sheet.groupMembersInput = text
                    placeholderText: "Elena, Kaito, Nadia"
                }

                SheetActionButton {
                    objectName: "createGroupButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "Create PQ-MLS Group"
                    textColor: PQTheme.text
                    fill: PQTheme.alpha(PQTheme.violet, 0.24)
                    outline: PQTheme.alpha(PQTheme.violet, 0.6)
                    onClicked: sheet.createGroup()
                }
            }
        }
    }

    // The camera scanner, over this sheet.
    PQSheet {
        id: scannerSheet
        objectName: "scannerSheet"
        anchors.fill: parent
        z: 10
        presented: sheet.showQRScanner
        source: "QRScannerSheet.qml"
        onDismissRequested: sheet.showQRScanner = false
    }
    Connections {
        target: scannerSheet.content
        ignoreUnknownSignals: true
        function onScanned(text) { sheet.receiveScan(text) }
        function onDismissRequested() { sheet.showQRScanner = false }
    }
}
