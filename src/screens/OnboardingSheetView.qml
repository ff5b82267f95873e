pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// The local identity without personal data: the account ID and recovery words of
// the current identity, an optional device-only alias, and a fresh identity on
// request. The alias starts empty each time the sheet opens.
Item {
    id: sheet
    objectName: "onboardingSheet"
    required property MessengerBridge viewModel

    property string aliasInput: ""

    function dismiss() { viewModel.showOnboardingSheet = false }

    IdentityPresenter {
        id: identity
        viewModel: sheet.viewModel
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Zero-PII Identity"
        actionText: "Done"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
        objectName: "onboardingScroller"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * 18
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: "Zero-PII Identity"
        }

        ColumnLayout {
            id: column
            x: 18
            y: 18
            width: scroller.width - 2 * 18
            spacing: 16

            Text {
                Layout.fillWidth: true
                text: "Zero phone number, zero email, and zero blockchain wallet required. Keys below are generated on-device via Apple CryptoKit ML-KEM-1024 + Curve25519."
                color: PQTheme.muted
                font.pixelSize: PQTheme.subheadline
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: "Optional Local Alias (device-only)"
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption
                    font.weight: Font.DemiBold
                }
                TextField {
                    id: aliasField
                    objectName: "aliasField"
                    Layout.fillWidth: true
                    text: sheet.aliasInput
                    onTextEdited: sheet.aliasInput = text
                    placeholderText: "e.g., GhostFox"
                    placeholderTextColor: PQTheme.muted
                    inputMethodHints: Qt.ImhNoPredictiveText
                    padding: 11
                    color: PQTheme.text
                    selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
                    font.pixelSize: PQTheme.body
                    Accessible.name: "Optional Local Alias (device-only)"
                    background: Rectangle {
                        radius: 10
                        color: PQTheme.bgCard
                        border.width: 1
                        border.color: PQTheme.border
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: "GENERATED PQ ACCOUNT ID (ML-KEM-1024 + X25519)"
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption2
                    font.weight: Font.Bold
                }
                PQGlassCard {
                    Layout.fillWidth: true
                    implicitHeight: accountIdText.implicitHeight + 2 * 10
                    borderColor: PQTheme.border
                    TextEdit {
                        id: accountIdText
                        objectName: "onboardingAccountId"
                        x: 10
                        y: 10
                        width: parent.width - 2 * 10
                        text: identity.accountId
                        readOnly: true
                        selectByMouse: true
                        selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
                        color: PQTheme.cyan
                        font.family: PQTheme.monoFamily
                        font.pixelSize: PQTheme.caption
                        wrapMode: TextEdit.WrapAnywhere
                    }
                }
                Text {
                    Layout.topMargin: 6
                    text: "24-WORD RECOVERY PHRASE (DEMO)"
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption2
                    font.weight: Font.Bold
                }
                GridLayout {
                    id: wordGrid
                    objectName: "recoveryWordGrid"
                    Layout.fillWidth: true
                    columns: 3
                    rowSpacing: 6
                    columnSpacing: 6
                    // One cell per position: a word that appears twice gets two cells.
                    Repeater {
                        model: identity.recoveryWords.length
                        delegate: Rectangle {
                            id: wordCell
                            required property int index
                            readonly property string word: identity.recoveryWords[index] ?? ""
                            objectName: "recoveryWord_" + (index + 1)
                            Layout.fillWidth: true
                            Layout.minimumWidth: 10
                            Layout.preferredWidth: 10
                            implicitHeight: cellText.implicitHeight + 2 * 6
                            radius: 8
                            color: PQTheme.bgCard
                            border.width: 1
                            border.color: PQTheme.border
                            Text {
                                id: cellText
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 2 * 8
                                text: (wordCell.index + 1) + ". " + wordCell.word
                                color: PQTheme.text
                                font.family: PQTheme.monoFamily
                                font.pixelSize: PQTheme.caption2
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SheetActionButton {
                    objectName: "regenerateKeysButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Regenerate Keys"
                    fill: PQTheme.bgCard
                    outline: PQTheme.border
                    textColor: PQTheme.text
                    onClicked: sheet.viewModel.regenerateIdentity(sheet.aliasInput)
                }
                SheetActionButton {
                    objectName: "activateIdentityButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Activate Identity"
                    fill: PQTheme.alpha(PQTheme.cyan, 0.24)
                    outline: PQTheme.cyan
                    textColor: PQTheme.text
                    onClicked: {
                        sheet.viewModel.regenerateIdentity(sheet.aliasInput)
                        sheet.dismiss()
                    }
                }
            }
        }
    }
}
