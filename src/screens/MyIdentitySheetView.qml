pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Halvorn

// The device's identity to hand out: the contact bundle as a QR code, the account
// ID, copy and save actions, a short exchange guide and the way to the recovery
// words. The bundle is exported afresh, from the current engine and alias, for the
// code, each copy and each save.
Item {
    id: sheet
    objectName: "myIdentitySheet"
    required property MessengerBridge viewModel

    // The code enlarged to fill the window.
    property bool qrEnlarged: false
    readonly property alias bundleSaveDialog: saveDialog

    function dismiss() { viewModel.showMyIDSheet = false }

    IdentityPresenter {
        id: identity
        viewModel: sheet.viewModel
    }

    component CardHeading: Text {
        color: PQTheme.muted
        font.pixelSize: PQTheme.caption
        font.weight: Font.Bold
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "My PQ ID & Exchange"
        actionText: "Done"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
        objectName: "myIdentityScroller"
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
            Accessible.name: "My PQ ID & Exchange"
        }

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: scroller.width - 2 * 16
            spacing: 18

            // 1. The QR code of the full bundle; a click enlarges it.
            PQGlassCard {
                Layout.fillWidth: true
                implicitHeight: qrColumn.implicitHeight + 2 * 14
                borderColor: PQTheme.border
                ColumnLayout {
                    id: qrColumn
                    x: 14
                    y: 14
                    width: parent.width - 2 * 14
                    spacing: 10
                    Rectangle {
                        id: qrFrame
                        objectName: "identityQrCard"
                        Layout.alignment: Qt.AlignHCenter
                        visible: qrImage.ready
                        implicitWidth: 210 + 2 * 14
                        implicitHeight: 210 + 2 * 14
                        radius: 18
                        color: "white"
                        // At most 210 points, each module whole device pixels.
                        QrCodeItem {
                            id: qrImage
                            objectName: "identityQr"
                            anchors.centerIn: parent
                            width: 210
                            height: 210
                            maximumSide: 210
                            text: identity.contactBundle
                            level: "L"
                        }
                        TapHandler {
                            objectName: "identityQrTap"
                            onTapped: sheet.qrEnlarged = true
                        }
                        // The keyboard and assistive technologies enlarge it as a click
                        // does; only Tab gives a rectangle focus, so the ring follows it.
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Enlarge QR code"
                        Accessible.onPressAction: sheet.qrEnlarged = true
                        Keys.onReturnPressed: sheet.qrEnlarged = true
                        Keys.onEnterPressed: sheet.qrEnlarged = true
                        Keys.onSpacePressed: sheet.qrEnlarged = true
                        FocusRing {
                            shown: qrFrame.activeFocus
                            radius: 20
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        text: "Scan this QR on another iPhone to add you + import your ML-KEM-1024 & X25519 keys"
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 2. The account ID and the copy and save actions.
            PQGlassCard {
                Layout.fillWidth: true
                implicitHeight: accountColumn.implicitHeight + 2 * 14
                borderColor: PQTheme.border
                ColumnLayout {
                    id: accountColumn
                    x: 14
                    y: 14
                    width: parent.width - 2 * 14
                    spacing: 8
                    CardHeading { text: "YOUR PQ ACCOUNT ID (ZERO-PII)" }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: accountIdText.implicitHeight + 2 * 12
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: PQTheme.borderStrong
                        TextEdit {
                            id: accountIdText
                            objectName: "myAccountId"
                            x: 12
                            y: 12
                            width: parent.width - 2 * 12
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
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        SheetActionButton {
                            objectName: "copyAccountIdButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Copy PQ ID"
                            symbol: "doc.on.doc"
                            textColor: PQTheme.cyan
                            fill: PQTheme.alpha(PQTheme.cyan, 0.20)
                            outline: PQTheme.cyan
                            radius: 12
                            onClicked: sheet.viewModel.copyWithAutoClear(identity.accountId, "Copied Account ID")
                        }
                        SheetActionButton {
                            objectName: "shareBundleButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Share Bundle"
                            symbol: "square.and.arrow.up"
                            textColor: PQTheme.text
                            fill: PQTheme.bgCard
                            outline: PQTheme.borderStrong
                            radius: 12
                            onClicked: saveDialog.open()
                        }
                    }
                    SheetActionButton {
                        objectName: "copyBundleButton"
                        Layout.fillWidth: true
                        text: "Copy Full PQ Contact Bundle (with ML-KEM-1024 Keys)"
                        symbol: "key.fill"
                        font.pixelSize: PQTheme.caption
                        textColor: PQTheme.text
                        fill: PQTheme.alpha(PQTheme.violet, 0.18)
                        outline: PQTheme.alpha(PQTheme.violet, 0.45)
                        radius: 10
                        onClicked: sheet.viewModel.copyWithAutoClear(identity.contactBundle, "Copied Full PQ Contact Bundle")
                    }
                }
            }

            // 3. How two people exchange contacts.
            PQGlassCard {
                Layout.fillWidth: true
                implicitHeight: guideColumn.implicitHeight + 2 * 14
                borderColor: PQTheme.border
                ColumnLayout {
                    id: guideColumn
                    x: 14
                    y: 14
                    width: parent.width - 2 * 14
                    spacing: 8
                    CardHeading { text: "HOW TO EXCHANGE CONTACTS" }
                    Repeater {
                        model: [
                            "Share your PQ ID (`hvn1...`) or scan your QR in person.",
                            "Tap '+' in Inbox \u2192 Scan QR or Paste your friend's ID/Bundle.",
                            "Compare your 60-digit Safety Number once to defeat MitM."
                        ]
                        // Positioned by hand: a layout keeps the height rich text had at
                        // its first, zero width (a word a line).
                        delegate: Item {
                            id: guideStep
                            required property string modelData
                            required property int index
                            Layout.fillWidth: true
                            implicitHeight: Math.max(badge.height, step.y + step.height)
                            Rectangle {
                                id: badge
                                width: 22
                                height: 22
                                radius: 11
                                color: PQTheme.alpha(PQTheme.cyan, 0.20)
                                Text {
                                    anchors.centerIn: parent
                                    text: String(guideStep.index + 1)
                                    color: PQTheme.text
                                    font.pixelSize: PQTheme.caption
                                    font.weight: Font.Bold
                                }
                            }
                            InlineCodeText {
                                id: step
                                objectName: "guideStep_" + (guideStep.index + 1)
                                x: badge.width + 10
                                y: 3
                                width: parent.width - x
                                source: guideStep.modelData
                                color: PQTheme.text
                                font.pixelSize: PQTheme.caption
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            // 4. To the recovery words and key rotation: this sheet goes first.
            SheetActionButton {
                objectName: "recoveryButton"
                Layout.fillWidth: true
                text: "View 24-Word Recovery / Rotate Identity Keys"
                symbol: "arrow.triangle.2.circlepath"
                font.weight: Font.Medium
                textColor: PQTheme.text
                fill: PQTheme.bgCard
                outline: PQTheme.border
                radius: 12
                onClicked: {
                    sheet.viewModel.showMyIDSheet = false
                    sheet.viewModel.showOnboardingSheet = true
                }
            }
        }
    }

    // The desktop's save dialog stands in for a share sheet: the bundle text goes
    // to the file the user names, and nowhere when the dialog is cancelled.
    FileChooserDialog {
        id: saveDialog
        objectName: "bundleSaveDialog"
        title: "Share Bundle"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        defaultSuffix: "txt"
        nameFilters: ["Text files (*.txt)", "All files (*)"]
        onAccepted: (file) => identity.saveContactBundle(file)
    }

    // Enlarged, the code takes at least 3 device pixels per module (a whole number,
    // unsmoothed) so that a camera across the room can read it: over the whole window
    // when the window holds it whole at that scale, otherwise in a window of its own
    // sized to the code. A click or Esc closes it; the lock screen and the privacy
    // blur hide it.
    readonly property int enlargedMinimumModulePixels: 3
    readonly property bool enlargedFitsWindow: {
        const window = sheet.Window.window
        if (!window || !qrImage.ready) return false
        const ratio = qrImage.devicePixelRatio
        return qrImage.modules * enlargedMinimumModulePixels
               <= Math.floor(Math.min(window.width, window.height) * ratio + 1e-6)
    }
    readonly property bool enlargedShown: sheet.qrEnlarged && qrImage.ready
                                          && !sheet.viewModel.isLocked && !sheet.viewModel.isPrivacyBlurred

    Rectangle {
        id: enlarged
        objectName: "identityQrEnlarged"
        parent: sheet.Window.window ? sheet.Window.window.contentItem : sheet
        anchors.fill: parent
        z: 1000
        visible: sheet.enlargedShown && sheet.enlargedFitsWindow
        color: "white"
        focus: visible
        onVisibleChanged: if (visible) forceActiveFocus()

        readonly property alias pixelsPerModule: enlargedCode.modulePixels

        Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
        Keys.onEscapePressed: sheet.qrEnlarged = false

        QrCodeItem {
            id: enlargedCode
            objectName: "identityQrEnlargedImage"
            anchors.fill: parent
            maximumSide: Math.min(width, height)
            minimumModulePixels: sheet.enlargedMinimumModulePixels
            text: enlarged.visible ? qrImage.text : ""
            level: qrImage.level
        }
        TapHandler { onTapped: sheet.qrEnlarged = false }
    }

    QrZoomWindow {
        objectName: "identityQrZoomWindow"
        title: "My PQ ID & Exchange"
        text: qrImage.text
        level: qrImage.level
        minimumModulePixels: sheet.enlargedMinimumModulePixels
        visible: sheet.enlargedShown && !sheet.enlargedFitsWindow
        onDismissed: sheet.qrEnlarged = false
    }
}
