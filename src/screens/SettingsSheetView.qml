pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// Every user-facing setting, written straight into the state object as it changes
// (there is no save step): identity shortcuts, messaging and privacy switches, the
// two vault PINs and the manual lock, the preset, and the panic wipe.
Item {
    id: sheet
    objectName: "settingsSheet"
    required property MessengerBridge viewModel

    property bool confirmPanicWipe: false

    readonly property var clipboardOptions: [
        { title: "10 seconds", value: 10 },
        { title: "30 seconds", value: 30 },
        { title: "60 seconds", value: 60 },
        { title: "Off (local-only)", value: 0 }
    ]

    function dismiss() { viewModel.showSettingsSheet = false }

    // Each timer label, shown as itself.
    function timerPickerOptions() {
        const labels = viewModel.timerOptions
        const options = []
        for (let i = 0; i < labels.length; ++i) options.push({ title: labels[i], value: labels[i] })
        return options
    }
    // Each preset, shown by its raw value and chosen by its key.
    function presetPickerOptions() {
        const presets = viewModel.presets
        const options = []
        for (let i = 0; i < presets.length; ++i) options.push({ title: presets[i].title, value: presets[i].key })
        return options
    }
    // Each closes this sheet, then raises another flag in the same event, so two
    // sheets are never up together.
    function openMyIdentity() {
        dismiss()
        viewModel.showMyIDSheet = true
    }
    function openOnboarding() {
        dismiss()
        viewModel.showOnboardingSheet = true
    }
    function lockNow() {
        dismiss()
        viewModel.isLocked = true
    }
    function openMixnet() {
        dismiss()
        viewModel.showMixnetSheet = true
    }

    // The keys the application answers to, as the shortcuts section lists them.
    readonly property var keyboardShortcuts: [
        { keys: "Tab, Shift+Tab", action: "Next or previous control" },
        { keys: "Arrow keys", action: "Move within a list, a row of chips or a menu" },
        { keys: "Return, Space", action: "Activate the focused control" },
        { keys: "Return", action: "Send the message (Shift+Return: new line)" },
        { keys: "Menu, Shift+F10", action: "Open the focused message's or conversation's menu" },
        { keys: "Escape, Alt+Left", action: "Close the sheet, or leave the conversation" },
        { keys: "Ctrl+N", action: "Add a contact" },
        { keys: "Ctrl+,", action: "Open settings" },
        { keys: "Ctrl+F", action: "Search the conversations" },
        { keys: "Ctrl+L", action: "Lock the vault" }
    ]

    // ---- the grouped form's parts ----

    // A section: the header drawn in capitals, its rows on one rounded card, and an
    // optional footer.
    component FormSection: ColumnLayout {
        id: section
        property string header: ""
        property string footer: ""
        default property alias rows: rowColumn.data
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

    // The hairline between two rows of a section, inset like the row content.
    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        implicitHeight: 1
        color: PQTheme.border
    }

    component ButtonRow: KeyButton {
        id: buttonRow
        property string symbol: ""
        property color tint: PQTheme.cyan
        property color textColor: PQTheme.text
        property string detail: ""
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
            spacing: 12
            PQIcon {
                Layout.preferredWidth: 24
                name: buttonRow.symbol
                color: buttonRow.tint
                size: 20
            }
            Text {
                Layout.fillWidth: true
                text: buttonRow.text
                color: buttonRow.textColor
                font.pixelSize: PQTheme.body
                elide: Text.ElideRight
            }
            Text {
                visible: buttonRow.detail !== ""
                text: buttonRow.detail
                color: PQTheme.muted
                font.family: PQTheme.monoFamily
                font.pixelSize: PQTheme.caption
            }
        }
    }

    // A picker: the label, the chosen option's title at the trailing end, and a menu
    // of the options when clicked.
    component PickerRow: KeyButton {
        id: picker
        property var options: []          // [{ title, value }]
        property var currentValue
        signal picked(var value)
        readonly property string currentTitle: {
            for (const option of options) if (option.value === currentValue) return option.title
            return ""
        }
        readonly property alias menu: optionMenu
        Layout.fillWidth: true
        implicitHeight: 46
        leftPadding: 14
        rightPadding: 14
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.ComboBox
        Accessible.name: text
        Accessible.description: currentTitle
        onClicked: optionMenu.popup(picker, picker.width - optionMenu.width - 8, picker.height - 4)
        background: Rectangle {
            color: picker.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent"
        }
        contentItem: RowLayout {
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: picker.text
                color: PQTheme.text
                font.pixelSize: PQTheme.body
                elide: Text.ElideRight
            }
            Text {
                objectName: "pickerValue"
                text: picker.currentTitle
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
            id: optionMenu
            objectName: "pickerMenu"
            Repeater {
                model: picker.options
                delegate: PQMenuItem {
                    required property var modelData
                    objectName: "option_" + modelData.title
                    text: modelData.title
                    icon.name: modelData.value === picker.currentValue ? "checkmark" : ""
                    tint: PQTheme.cyan
                    onTriggered: picker.picked(modelData.value)
                }
            }
        }
    }

    component SwitchRow: RowLayout {
        id: switchRow
        property string text: ""
        property bool checked: false
        signal toggled(bool checked)
        readonly property alias control: toggle
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        spacing: 8
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            text: switchRow.text
            color: PQTheme.text
            font.pixelSize: PQTheme.body
            elide: Text.ElideRight
        }
        Switch {
            id: toggle
            Layout.rightMargin: 14
            objectName: "switch"
            checked: switchRow.checked
            onToggled: switchRow.toggled(checked)
            padding: 0
            Accessible.name: switchRow.text
            // What a click does, for Return and for assistive technologies (a stock
            // switch of this Qt leaves its accessible actions doing nothing).
            function flip() {
                toggle.toggle()
                toggle.toggled()
            }
            Accessible.onToggleAction: flip()
            Accessible.onPressAction: flip()
            Keys.onReturnPressed: flip()
            Keys.onEnterPressed: flip()
            FocusRing {
                shown: toggle.visualFocus
                radius: 18
            }
            indicator: Rectangle {
                implicitWidth: 51
                implicitHeight: 31
                radius: height / 2
                color: toggle.checked ? PQTheme.green : PQTheme.alpha(PQTheme.text, 0.16)
                Behavior on color { ColorAnimation { duration: 120 } }
                Rectangle {
                    width: 27
                    height: 27
                    radius: height / 2
                    y: 2
                    x: toggle.checked ? parent.width - width - 2 : 2
                    Behavior on x { NumberAnimation { duration: 120 } }
                    color: "white"
                }
            }
        }
    }

    // A masked PIN entry. No digits-only rule: any text, an empty one included, is a
    // valid PIN and takes effect at once.
    component PinRow: RowLayout {
        id: pinRow
        property string text: ""
        property string value: ""
        property color valueColor: PQTheme.cyan
        signal edited(string value)
        readonly property alias field: pinField
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        spacing: 8
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            text: pinRow.text
            color: PQTheme.text
            font.pixelSize: PQTheme.body
            elide: Text.ElideRight
        }
        TextField {
            id: pinField
            Layout.preferredWidth: 90
            Layout.rightMargin: 14
            text: pinRow.value
            onTextEdited: pinRow.edited(text)
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            horizontalAlignment: TextInput.AlignRight
            color: pinRow.valueColor
            selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
            font.pixelSize: PQTheme.body
            padding: 4
            // Qt reports no name for a password field; readers get the label from the
            // description, which the field fills from its (unseen) placeholder.
            placeholderText: pinRow.text
            placeholderTextColor: "transparent"
            Accessible.name: pinRow.text
            Accessible.passwordEdit: true
            FocusRing {
                shown: pinField.activeFocus && (pinField.focusReason === Qt.TabFocusReason
                                                || pinField.focusReason === Qt.BacktabFocusReason)
            }
            background: Rectangle {
                color: "transparent"
                border.width: pinField.activeFocus ? 1 : 0
                border.color: PQTheme.border
                radius: 6
            }
        }
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Settings & Privacy"
        actionText: "Done"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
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
            Accessible.name: "Settings & Privacy"
        }

        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: scroller.width - 2 * 16
            spacing: 24

            FormSection {
                Layout.fillWidth: true
                header: "Zero-PII Identity"
                ButtonRow {
                    objectName: "myIdRow"
                    text: "My PQ ID & Exchange QR"
                    symbol: "qrcode"
                    detail: sheet.viewModel.accountId.slice(0, 12) + "..."
                    onClicked: sheet.openMyIdentity()
                }
                RowDivider {}
                ButtonRow {
                    objectName: "recoveryRow"
                    text: "Recovery Phrase & Rotate Identity"
                    symbol: "key.viewfinder"
                    onClicked: sheet.openOnboarding()
                }
            }

            FormSection {
                Layout.fillWidth: true
                header: "Messaging & Privacy Controls"
                footer: "Read receipts and typing indicators default to OFF to prevent leaking activity timing."
                PickerRow {
                    objectName: "defaultTimerPicker"
                    text: "Default Ephemeral Timer"
                    options: sheet.timerPickerOptions()
                    currentValue: sheet.viewModel.defaultTimer
                    onPicked: (value) => sheet.viewModel.defaultTimer = value
                }
                RowDivider {}
                PickerRow {
                    objectName: "clipboardPicker"
                    text: "Clipboard Auto-Clear"
                    options: sheet.clipboardOptions
                    currentValue: sheet.viewModel.clipboardClearSeconds
                    onPicked: (value) => sheet.viewModel.clipboardClearSeconds = value
                }
                RowDivider {}
                SwitchRow {
                    objectName: "appSwitcherBlurSwitch"
                    text: "App-Switcher Privacy Blur"
                    checked: sheet.viewModel.appSwitcherBlurEnabled
                    onToggled: (on) => sheet.viewModel.appSwitcherBlurEnabled = on
                }
                RowDivider {}
                SwitchRow {
                    objectName: "incognitoKeyboardSwitch"
                    text: "Incognito Keyboard (No Learning)"
                    checked: sheet.viewModel.incognitoKeyboardEnabled
                    onToggled: (on) => sheet.viewModel.incognitoKeyboardEnabled = on
                }
                RowDivider {}
                SwitchRow {
                    objectName: "readReceiptsSwitch"
                    text: "Send Read Receipts"
                    checked: sheet.viewModel.readReceiptsEnabled
                    onToggled: (on) => sheet.viewModel.readReceiptsEnabled = on
                }
                RowDivider {}
                SwitchRow {
                    objectName: "typingIndicatorsSwitch"
                    text: "Send Typing Indicators"
                    checked: sheet.viewModel.typingIndicatorsEnabled
                    onToggled: (on) => sheet.viewModel.typingIndicatorsEnabled = on
                }
            }

            FormSection {
                Layout.fillWidth: true
                header: "Vault Lock & Duress Mode"
                footer: "Entering the Duress PIN opens a believable clean decoy vault."
                PinRow {
                    objectName: "primaryPinRow"
                    text: "Primary Unlock PIN"
                    value: sheet.viewModel.primaryPIN
                    valueColor: PQTheme.cyan
                    onEdited: (pin) => sheet.viewModel.primaryPIN = pin
                }
                RowDivider {}
                PinRow {
                    objectName: "duressPinRow"
                    text: "Duress Decoy PIN"
                    value: sheet.viewModel.duressPIN
                    valueColor: PQTheme.amber
                    onEdited: (pin) => sheet.viewModel.duressPIN = pin
                }
                RowDivider {}
                ButtonRow {
                    objectName: "lockVaultNowRow"
                    text: "Lock Vault Now"
                    symbol: "lock.shield"
                    tint: PQTheme.cyan
                    textColor: PQTheme.cyan
                    onClicked: sheet.lockNow()
                }
            }

            FormSection {
                Layout.fillWidth: true
                header: "Network & Mixnet"
                PickerRow {
                    objectName: "presetPicker"
                    text: "Anonymity Preset"
                    options: sheet.presetPickerOptions()
                    currentValue: sheet.viewModel.preset
                    onPicked: (value) => sheet.viewModel.preset = value
                }
                RowDivider {}
                ButtonRow {
                    objectName: "openMixnetRow"
                    text: "Open Mixnet & Operator Chain Drawer"
                    symbol: "point.3.connected.trianglepath.dotted"
                    tint: PQTheme.aqua
                    textColor: PQTheme.aqua
                    onClicked: sheet.openMixnet()
                }
            }

            FormSection {
                Layout.fillWidth: true
                header: "Emergency"
                ButtonRow {
                    objectName: "panicWipeRow"
                    text: "Panic Wipe All Chats & Rotate Keys"
                    symbol: "flame.fill"
                    tint: PQTheme.destructive
                    textColor: PQTheme.destructive
                    onClicked: sheet.confirmPanicWipe = true
                }
            }

            FormSection {
                objectName: "shortcutsSection"
                Layout.fillWidth: true
                header: "Keyboard Shortcuts"
                Repeater {
                    model: sheet.keyboardShortcuts
                    delegate: RowLayout {
                        id: shortcutRow
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        spacing: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.keys + ": " + modelData.action
                        Text {
                            Layout.preferredWidth: 130
                            text: shortcutRow.modelData.keys
                            color: PQTheme.cyan
                            font.family: PQTheme.monoFamily
                            font.pixelSize: PQTheme.caption
                            wrapMode: Text.Wrap
                        }
                        Text {
                            Layout.fillWidth: true
                            text: shortcutRow.modelData.action
                            color: PQTheme.text
                            font.pixelSize: PQTheme.footnote
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    // The panic wipe confirmation, an alert over the sheet. Esc cancels it.
    Item {
        id: panicAlert
        objectName: "panicWipeAlert"
        anchors.fill: parent
        visible: sheet.confirmPanicWipe
        focus: visible
        onVisibleChanged: if (visible) forceActiveFocus()
        Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
        Keys.onEscapePressed: sheet.confirmPanicWipe = false

        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.45
            MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }
        }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 320)
            height: alertColumn.implicitHeight
            radius: 14
            color: PQTheme.bgElevated
            border.width: 1
            border.color: PQTheme.border
            clip: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: "Panic Wipe All Data?"

            ColumnLayout {
                id: alertColumn
                width: parent.width
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: "Panic Wipe All Data?"
                    color: PQTheme.text
                    font.pixelSize: PQTheme.headline
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 18
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: "This permanently removes all local conversations and rotates your ML-KEM-1024 + Curve25519 keys."
                    color: PQTheme.text
                    font.pixelSize: PQTheme.footnote
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: PQTheme.border }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    KeyButton {
                        id: cancelButton
                        objectName: "panicCancelButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 44
                        text: "Cancel"
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: sheet.confirmPanicWipe = false
                        background: Rectangle { color: cancelButton.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent" }
                        contentItem: Text {
                            text: cancelButton.text
                            color: PQTheme.cyan
                            font.pixelSize: PQTheme.body
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    Rectangle { implicitWidth: 1; Layout.fillHeight: true; color: PQTheme.border }
                    KeyButton {
                        id: wipeButton
                        objectName: "panicWipeButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 44
                        text: "Wipe Everything"
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: {
                            sheet.confirmPanicWipe = false
                            sheet.viewModel.panicWipeAllData()
                            sheet.dismiss()
                        }
                        background: Rectangle { color: wipeButton.pressed ? PQTheme.alpha(PQTheme.text, 0.08) : "transparent" }
                        contentItem: Text {
                            text: wipeButton.text
                            color: PQTheme.destructive
                            font.pixelSize: PQTheme.body
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
