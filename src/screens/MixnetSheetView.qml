pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// The routing and protection picture: the anonymity preset (its one control), the
// five hops with the one the latest delivery is passing, four figures, the operator
// chain's control plane and the device's leak protections. All but the preset, the
// cover-cell count and the highlighted hop is fixed text.
Item {
    id: sheet
    objectName: "mixnetSheet"
    required property MessengerBridge viewModel

    readonly property var presetDescriptions: ({
        "max": "Always-on Poisson cover \u2022 5 hops \u2022 ~230 MB/day",
        "balanced": "Adaptive PIR bursts \u2022 3\u20135 hops \u2022 ~35 MB/day"
    })

    function dismiss() { viewModel.showMixnetSheet = false }

    component SectionHeader: Text {
        color: PQTheme.muted
        font.pixelSize: PQTheme.caption2
        font.weight: Font.Bold
        font.letterSpacing: 0.8
        // Drawn in capitals; the text itself keeps its case.
        font.capitalization: Font.AllUppercase
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component StatCard: PQGlassCard {
        property alias title: titleText.text
        property alias value: valueText.text
        borderColor: PQTheme.border
        implicitHeight: statColumn.implicitHeight + 2 * 10
        Column {
            id: statColumn
            x: 10
            y: 10
            width: parent.width - 2 * 10
            spacing: 4
            Text {
                id: titleText
                width: parent.width
                color: PQTheme.muted
                font.pixelSize: PQTheme.caption2
                elide: Text.ElideRight
            }
            Text {
                id: valueText
                objectName: "statValue"
                width: parent.width
                color: PQTheme.text
                font.pixelSize: PQTheme.caption
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
        }
    }

    component ChainRow: RowLayout {
        property alias title: chainTitle.text
        property alias value: chainValue.text
        property alias valueColor: chainValue.color
        spacing: 8
        Text {
            id: chainTitle
            Layout.fillWidth: true
            color: PQTheme.muted
            font.pixelSize: PQTheme.caption
            elide: Text.ElideRight
        }
        Text {
            id: chainValue
            objectName: "chainValue"
            color: PQTheme.text
            font.pixelSize: PQTheme.caption
            font.weight: Font.DemiBold
        }
    }

    component CheckRow: RowLayout {
        property alias text: checkText.text
        spacing: 8
        PQIcon {
            name: "checkmark.circle.fill"
            size: 16
            color: PQTheme.green
        }
        Text {
            id: checkText
            Layout.fillWidth: true
            color: PQTheme.text
            font.pixelSize: PQTheme.caption
            wrapMode: Text.Wrap
        }
    }

    PQBackground { anchors.fill: parent }

    SheetNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Mixnet & Control Chain"
        actionText: "Done"
        onActionClicked: sheet.dismiss()
    }

    Flickable {
        id: scroller
        objectName: "mixnetScroller"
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
            Accessible.name: "Mixnet & Control Chain"
        }

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: scroller.width - 2 * 16
            spacing: 18

            // 1. The preset, the only control.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: "Anonymity Preset" }
                Repeater {
                    model: sheet.viewModel.presets
                    delegate: KeyButton {
                        id: presetRow
                        required property var modelData
                        readonly property bool current: sheet.viewModel.preset === modelData.key
                        objectName: "presetRow_" + modelData.key
                        Layout.fillWidth: true
                        text: modelData.title
                        padding: 12
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: current
                        Accessible.onToggleAction: presetRow.activate()
                        // The arrows choose the neighbouring preset, as in any group of
                        // radio buttons.
                        function choose(forward) {
                            const next = presetRow.nextItemInFocusChain(forward)
                            if (!next || !next.objectName.startsWith("presetRow_")) return
                            next.forceActiveFocus(Qt.TabFocusReason)
                            sheet.viewModel.preset = next.objectName.slice("presetRow_".length)
                        }
                        Keys.onUpPressed: choose(false)
                        Keys.onLeftPressed: choose(false)
                        Keys.onDownPressed: choose(true)
                        Keys.onRightPressed: choose(true)
                        onClicked: sheet.viewModel.preset = modelData.key
                        background: PQGlassCard {
                            objectName: "presetCard"
                            borderColor: presetRow.current ? PQTheme.cyan : PQTheme.border
                            opacity: presetRow.pressed ? 0.8 : 1
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3
                                Text {
                                    Layout.fillWidth: true
                                    text: presetRow.text
                                    color: PQTheme.text
                                    font.pixelSize: PQTheme.subheadline
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: sheet.presetDescriptions[presetRow.modelData.key] ?? ""
                                    color: PQTheme.muted
                                    font.pixelSize: PQTheme.caption
                                    wrapMode: Text.Wrap
                                }
                            }
                            PQIcon {
                                objectName: "presetMark"
                                name: presetRow.current ? "checkmark.circle.fill" : "circle"
                                color: presetRow.current ? PQTheme.cyan : PQTheme.muted
                                size: 22
                            }
                        }
                    }
                }
            }

            // 2. The route, the hop of the latest delivery highlighted.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: "5-Hop PQ-Sphinx Route (Simulated Transit)" }
                Repeater {
                    model: sheet.viewModel.mixHops
                    delegate: PQGlassCard {
                        id: hopCard
                        required property var modelData
                        readonly property bool active: modelData.id === sheet.viewModel.activeMixHopIndex
                        objectName: "hopCard_" + modelData.id
                        Layout.fillWidth: true
                        implicitHeight: hopColumn.implicitHeight + 2 * 10
                        borderColor: active ? PQTheme.cyan : PQTheme.border
                        Column {
                            id: hopColumn
                            x: 10
                            y: 10
                            width: parent.width - 2 * 10
                            spacing: 3
                            Text {
                                objectName: "hopRole"
                                width: parent.width
                                text: hopCard.modelData.role
                                color: PQTheme.text
                                font.pixelSize: PQTheme.caption
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "hopEndpoint"
                                width: parent.width
                                text: hopCard.modelData.endpoint
                                color: PQTheme.muted
                                font.family: PQTheme.monoFamily
                                font.pixelSize: PQTheme.caption2
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            // 3. Four figures, two by two.
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 10
                columnSpacing: 10
                StatCard {
                    objectName: "coverCellsCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "Cover Cells Sent"
                    // Plain digits: no thousands separator.
                    value: String(sheet.viewModel.coverCellsSent)
                }
                StatCard {
                    objectName: "cellFormatCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "Cell Format"
                    value: sheet.viewModel.preset === "max" ? "16 KB PQ-Sphinx" : "8 KB Epoch-Circuit"
                }
                StatCard {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "On-Device KEM"
                    value: "ML-KEM-1024 + X25519"
                }
                StatCard {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "PIR Mailbox"
                    value: "2-Server XOR"
                }
            }

            // 4. The operator chain, fixed figures.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: "PQ Operator Blockchain (Control Plane)" }
                PQGlassCard {
                    objectName: "chainCard"
                    Layout.fillWidth: true
                    implicitHeight: chainColumn.implicitHeight + 2 * 12
                    borderColor: PQTheme.border
                    ColumnLayout {
                        id: chainColumn
                        x: 12
                        y: 12
                        width: parent.width - 2 * 12
                        spacing: 8
                        ChainRow { Layout.fillWidth: true; title: "BFT Epoch"; value: "#48,219 (PQ VRF)"; valueColor: PQTheme.text }
                        ChainRow { Layout.fillWidth: true; title: "Validator Sigs"; value: "Ed25519 + ML-DSA-65"; valueColor: PQTheme.text }
                        ChainRow { Layout.fillWidth: true; title: "Staked Nodes"; value: "1,240 Mix / 312 Swarm"; valueColor: PQTheme.text }
                        ChainRow { Layout.fillWidth: true; title: "Mixing Proofs"; value: "zk-STARK Verified"; valueColor: PQTheme.green }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: PQTheme.border
                        }
                        ChainRow { Layout.fillWidth: true; title: "On-Chain User Messages"; value: "0 (Strictly Prohibited)"; valueColor: PQTheme.green }
                    }
                }
            }

            // 5. The device's leak protections.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: "Zero-Leak iOS Enforcement" }
                PQGlassCard {
                    Layout.fillWidth: true
                    implicitHeight: checkColumn.implicitHeight + 2 * 12
                    borderColor: PQTheme.border
                    ColumnLayout {
                        id: checkColumn
                        x: 12
                        y: 12
                        width: parent.width - 2 * 12
                        spacing: 8
                        CheckRow { Layout.fillWidth: true; text: "Apple APNs / Push Servers Disabled" }
                        CheckRow { Layout.fillWidth: true; text: "Automatic URL Link Previews Disabled" }
                        CheckRow { Layout.fillWidth: true; text: "Remote Fonts / GIFs / CDNs Blocked" }
                        CheckRow { Layout.fillWidth: true; text: "Third-Party Telemetry & Analytics Off" }
                        CheckRow { Layout.fillWidth: true; text: "Local ImageIO EXIF/GPS Stripping Active" }
                    }
                }
            }
        }
    }
}
