import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// The user's own identity: alias, vault badge, account ID; opens the identity sheet.
KeyButton {
    id: card
    focusRingRadius: 16
    required property MessengerBridge viewModel
    objectName: "identityCard"
    readonly property bool decoy: viewModel.vaultMode === "decoy"

    padding: 14
    Accessible.role: Accessible.Button
    Accessible.name: viewModel.localAlias
    onClicked: viewModel.showMyIDSheet = true

    background: PQGlassCard {
        borderColor: PQTheme.borderStrong
        opacity: card.pressed ? 0.8 : 1
    }

    contentItem: RowLayout {
        spacing: 12

        PQGradientTile {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 12
            startColor: PQTheme.alpha(PQTheme.green, 0.28)
            endColor: PQTheme.alpha(PQTheme.cyan, 0.24)
            borderColor: PQTheme.alpha(PQTheme.green, 0.45)
            Text {
                anchors.centerIn: parent
                text: card.viewModel.firstCharacters(card.viewModel.localAlias, 2).toUpperCase()
                color: PQTheme.text
                font.pixelSize: PQTheme.subheadline
                font.weight: Font.Bold
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "identityAlias"
                    Layout.fillWidth: false
                    Layout.maximumWidth: card.availableWidth - 160
                    text: card.viewModel.localAlias
                    color: PQTheme.text
                    font.pixelSize: PQTheme.subheadline
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                PQCapsule {
                    objectName: "vaultBadge"
                    text: card.decoy ? "Decoy" : "My PQ ID"
                    tint: card.decoy ? PQTheme.amber : PQTheme.cyan
                    fill: PQTheme.alpha(tint, 0.16)
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                objectName: "identityAccountId"
                Layout.fillWidth: true
                text: card.viewModel.accountId
                color: PQTheme.aqua
                font.family: PQTheme.monoFamily
                font.pixelSize: PQTheme.caption2
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                text: "Tap to view QR & share contact ID"
                color: PQTheme.muted
                font.pixelSize: PQTheme.caption2
                elide: Text.ElideRight
            }
        }

        PQIcon {
            name: "qrcode"
            size: 24
            color: PQTheme.cyan
        }
    }
}
