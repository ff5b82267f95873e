pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// One conversation's safety number, to compare out of band: as a QR code and as
// digits, with the button that marks the contact verified or revokes that. A
// conversation that no longer exists leaves only the bar.
Item {
    id: sheet
    objectName: "verificationSheet"
    required property MessengerBridge viewModel
    required property string chatId

    readonly property bool exists: conversation.exists
    readonly property bool verified: conversation.isVerified

    function dismiss() { viewModel.verifySheetChatID = "" }

    Conversation {
        id: conversation
        bridge: sheet.viewModel
        chatId: sheet.chatId
    }

    IdentityPresenter {
        id: identity
        viewModel: sheet.viewModel
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Safety Number"
        actionText: "Close"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
        objectName: "verificationContent"
        visible: sheet.exists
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
            Accessible.name: "Safety Number"
        }

        ColumnLayout {
            id: column
            x: 18
            y: 18
            width: scroller.width - 2 * 18
            spacing: 16

            Text {
                objectName: "verificationExplanation"
                Layout.fillWidth: true
                text: "Verify out-of-band with " + conversation.name
                      + ". Security holds only if both parties confirm this fingerprint matches."
                color: PQTheme.muted
                font.pixelSize: PQTheme.subheadline
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            // Left out when no code could be made.
            Rectangle {
                objectName: "verificationQrCard"
                Layout.alignment: Qt.AlignHCenter
                visible: qrImage.ready
                implicitWidth: 190 + 2 * 14
                implicitHeight: 190 + 2 * 14
                radius: 16
                color: "white"
                // At most 190 points, each module whole device pixels.
                QrCodeItem {
                    id: qrImage
                    objectName: "verificationQr"
                    anchors.centerIn: parent
                    width: 190
                    height: 190
                    maximumSide: 190
                    text: sheet.exists && identity.viewModel ? identity.verificationPayload(sheet.chatId) : ""
                    level: "M"
                }
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Repeater {
                    model: ["X25519 + ML-KEM-1024", "Ed25519 + ML-DSA-65"]
                    delegate: Rectangle {
                        id: algorithmBadge
                        required property string modelData
                        objectName: "algorithmBadge"
                        implicitWidth: badgeText.implicitWidth + 2 * 8
                        implicitHeight: badgeText.implicitHeight + 2 * 4
                        radius: height / 2
                        color: PQTheme.alpha(PQTheme.cyan, 0.14)
                        border.width: 1
                        border.color: PQTheme.alpha(PQTheme.cyan, 0.38)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: algorithmBadge.modelData
                            color: PQTheme.cyan
                            font.family: PQTheme.monoFamily
                            font.pixelSize: PQTheme.caption2
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: "60-DIGIT SAFETY NUMBER"
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.caption2
                    font.weight: Font.Bold
                }
                PQGlassCard {
                    Layout.fillWidth: true
                    implicitHeight: safetyText.implicitHeight + 2 * 12
                    borderColor: PQTheme.border
                    Text {
                        id: safetyText
                        objectName: "safetyNumberText"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 2 * 12)
                        text: conversation.safetyNumber
                        color: PQTheme.text
                        font.family: PQTheme.monoFamily
                        font.pixelSize: PQTheme.footnote
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }

            SheetActionButton {
                id: toggleButton
                objectName: "verificationToggleButton"
                Layout.fillWidth: true
                verticalPadding: 13
                radius: 12
                readonly property color tint: sheet.verified ? PQTheme.amber : PQTheme.green
                text: sheet.verified ? "Revoke Verification" : "Mark Contact Verified"
                textColor: tint
                fill: PQTheme.alpha(tint, sheet.verified ? 0.20 : 0.22)
                outline: tint
                onClicked: {
                    sheet.viewModel.toggleVerification(sheet.chatId)
                    sheet.dismiss()
                }
            }
        }
    }
}
