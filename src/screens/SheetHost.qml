import QtQuick
import Halvorn

// Presents the sheets, each bound to one flag of the state object. A sheet file is
// an Item with `required property MessengerBridge viewModel` (the verification
// sheet also `required property string chatId`); it closes itself by resetting its
// flag, and the host resets the flag when the user dismisses it (Esc, drag down).
// A flag whose sheet has no file yet presents nothing.
Item {
    id: host
    required property MessengerBridge viewModel

    property var sheets: [
        { flag: "showMixnetSheet", source: "MixnetSheetView.qml" },
        { flag: "showOnboardingSheet", source: "OnboardingSheetView.qml" },
        { flag: "showMyIDSheet", source: "MyIdentitySheetView.qml" },
        { flag: "showAddContactSheet", source: "AddContactSheetView.qml" },
        { flag: "showSettingsSheet", source: "SettingsSheetView.qml" },
        { flag: "verifySheetChatID", source: "VerificationSheetView.qml" }
    ]

    property int openCount: 0
    property int openSerial: 0

    function closeTop() {
        let top = null
        for (let i = 0; i < repeater.count; ++i) {
            const sheet = repeater.itemAt(i)
            if (sheet && sheet.presented && (top === null || sheet.serial > top.serial)) top = sheet
        }
        if (top) top.dismiss()
    }

    Repeater {
        id: repeater
        model: host.sheets
        delegate: PQSheet {
            id: sheet
            required property var modelData
            readonly property var flagValue: host.viewModel[modelData.flag]
            readonly property bool isVerification: modelData.flag === "verifySheetChatID"

            objectName: "sheet_" + modelData.flag
            anchors.fill: parent
            z: serial
            presented: modelData.source !== "" && (isVerification ? flagValue !== "" : flagValue === true)
            source: modelData.source
            properties: isVerification ? { viewModel: host.viewModel, chatId: flagValue }
                                       : { viewModel: host.viewModel }
            onPresentedChanged: {
                if (presented) {
                    serial = ++host.openSerial
                    host.openCount++
                } else {
                    host.openCount--
                }
            }
            onDismissRequested: host.viewModel[modelData.flag] = isVerification ? "" : false
        }
    }
}
