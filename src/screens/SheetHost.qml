pragma ComponentBehavior: Bound

import QtQuick
import Halvorn

// Presents the sheets, each bound to one field of the state object. A sheet file is
// an Item with `required property MessengerBridge viewModel` (the verification sheet
// also `required property string chatId`); it closes itself by resetting its field,
// and the host resets the field when the user dismisses it (Esc, drag down).
Item {
    id: host
    required property MessengerBridge viewModel

    // Where each sheet's screen comes from.
    property url mixnetSheetSource: "MixnetSheetView.qml"
    property url onboardingSheetSource: "OnboardingSheetView.qml"
    property url myIdentitySheetSource: "MyIdentitySheetView.qml"
    property url addContactSheetSource: "AddContactSheetView.qml"
    property url settingsSheetSource: "SettingsSheetView.qml"
    property url verificationSheetSource: "VerificationSheetView.qml"

    readonly property list<PQSheet> sheets: [mixnetSheet, onboardingSheet, myIdentitySheet,
                                             addContactSheet, settingsSheet, verificationSheet]
    readonly property int openCount: {
        let open = 0
        for (let i = 0; i < sheets.length; ++i) if (sheets[i].presented) ++open
        return open
    }
    property int openSerial: 0

    // The sheet that came up last goes first.
    function closeTop() {
        let top = null
        for (let i = 0; i < sheets.length; ++i) {
            const sheet = sheets[i]
            if (sheet.presented && (top === null || sheet.serial > top.serial)) top = sheet
        }
        if (top) top.dismiss()
    }

    // A sheet above the ones that came up before it.
    component HostedSheet: PQSheet {
        anchors.fill: parent
        z: serial
        onPresentedChanged: if (presented) serial = ++host.openSerial
    }

    HostedSheet {
        id: mixnetSheet
        objectName: "sheet_showMixnetSheet"
        presented: host.viewModel.showMixnetSheet
        source: host.mixnetSheetSource
        properties: ({ viewModel: host.viewModel })
        onDismissRequested: host.viewModel.showMixnetSheet = false
    }
    HostedSheet {
        id: onboardingSheet
        objectName: "sheet_showOnboardingSheet"
        presented: host.viewModel.showOnboardingSheet
        source: host.onboardingSheetSource
        properties: ({ viewModel: host.viewModel })
        onDismissRequested: host.viewModel.showOnboardingSheet = false
    }
    HostedSheet {
        id: myIdentitySheet
        objectName: "sheet_showMyIDSheet"
        presented: host.viewModel.showMyIDSheet
        source: host.myIdentitySheetSource
        properties: ({ viewModel: host.viewModel })
        onDismissRequested: host.viewModel.showMyIDSheet = false
    }
    HostedSheet {
        id: addContactSheet
        objectName: "sheet_showAddContactSheet"
        presented: host.viewModel.showAddContactSheet
        source: host.addContactSheetSource
        properties: ({ viewModel: host.viewModel })
        onDismissRequested: host.viewModel.showAddContactSheet = false
    }
    HostedSheet {
        id: settingsSheet
        objectName: "sheet_showSettingsSheet"
        presented: host.viewModel.showSettingsSheet
        source: host.settingsSheetSource
        properties: ({ viewModel: host.viewModel })
        onDismissRequested: host.viewModel.showSettingsSheet = false
    }
    HostedSheet {
        id: verificationSheet
        objectName: "sheet_verifySheetChatID"
        presented: host.viewModel.verifySheetChatID !== ""
        source: host.verificationSheetSource
        properties: ({ viewModel: host.viewModel, chatId: host.viewModel.verifySheetChatID })
        onDismissRequested: host.viewModel.verifySheetChatID = ""
    }
}
