pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Halvorn

// One message of the conversation list: an optional sender line, the bubble (reply
// quote, text or the view-once placeholder, attachment card, protection note), the
// reaction chips and the status line. It holds no state and calls no operation: each
// action leaves through one of its seven signals, which the conversation screen
// wires to the state object.
Item {
    id: bubble

    // The message, one property per field, as the message list model's roles give
    // them (see MessageListModel): an optional part is a has-flag with its fields.
    required property string messageId
    required property bool isOutgoing
    required property string senderName
    required property string text
    required property string timestamp
    required property string statusText
    required property string stage
    required property bool hasReplyQuote
    required property string replySender
    required property string replySnippet
    required property bool hasAttachment
    required property string attachmentFilename
    required property real attachmentCleanBytes
    required property real attachmentCellCount
    // [{ text, count }] in code-point order.
    required property var reactions
    required property bool hasCryptoProofNote
    required property string cryptoProofNote
    required property bool hasExpiry
    // Milliseconds since the epoch.
    required property real expiresAt
    required property bool isViewOnce
    required property bool isRevealed
    required property bool isDeletedForEveryone
    required property bool isEdited
    // The shared clock the remaining lifetime is measured against.
    property date nowDate: new Date()
    property bool isGroup: false

    signal reply()
    signal copy()
    signal edit()
    signal deleteForMe()
    signal deleteForEveryone()
    signal revealViewOnce()
    signal react(string reaction)

    // The reaction choices of the "React" submenu, in order.
    readonly property var reactionChoices: ["\u{1F44D}", "\u{1F512}", "\u26A1", "\u{1F440}", "\u2764\uFE0F"]

    readonly property bool isDeleted: isDeletedForEveryone
    readonly property string replyQuoteText: hasReplyQuote ? "Replying to " + replySender + ": " + replySnippet : ""
    readonly property bool showsPlaceholder: isViewOnce && !isRevealed
    // Whole seconds left, dropping the fraction toward zero; negative once expired.
    readonly property int remainingSeconds: hasExpiry ? Math.trunc((expiresAt - nowDate.getTime()) / 1000) : 0
    readonly property string countdownText: "\u23F1 " + formatCountdown(Math.max(0, remainingSeconds))
    readonly property color countdownColor: remainingSeconds > 10 ? PQTheme.amber : PQTheme.red
    readonly property color statusColor: stageColor(stage)

    // The context menus, made on first use: a list shows many bubbles and opens few
    // menus.
    property PQMenu menu: null
    property PQMenu tombstoneMenu: null
    // The menu's "React" submenu, once the menu is made.
    property PQMenu reactMenu: null
    readonly property alias bubbleBox: box

    // 59 -> "59s", 3599 -> "59m", 86399 -> "23h", 604800 -> "7d": the largest unit only.
    function formatCountdown(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        if (s < 60) return s + "s"
        if (s < 3600) return Math.floor(s / 60) + "m"
        if (s < 86400) return Math.floor(s / 3600) + "h"
        return Math.floor(s / 86400) + "d"
    }
    function stageColor(stage) {
        switch (stage) {
        case "mixing": return PQTheme.amber
        case "swarm": return PQTheme.cyan
        case "delivered": return PQTheme.green
        default: return PQTheme.muted
        }
    }
    // The menu that fits the message: a tombstone offers only "Delete for Me".
    function openMenu(x, y) {
        if (isDeleted) {
            if (!tombstoneMenu) tombstoneMenu = tombstoneMenuComponent.createObject(box)
            tombstoneMenu.popup(box, x, y)
        } else {
            if (!menu) menu = menuComponent.createObject(box)
            menu.popup(box, x, y)
        }
    }

    implicitHeight: column.implicitHeight
    // Read out as the sender, the text, the time and the status.
    Accessible.role: Accessible.ListItem
    Accessible.name: {
        const parts = [(bubble.isOutgoing ? "You" : bubble.senderName) + ": "
                       + (bubble.showsPlaceholder ? placeholderLabel.text : bubble.text)]
        if (bubble.hasAttachment) parts.push("attachment " + bubble.attachmentFilename)
        parts.push(bubble.timestamp)
        if (bubble.isEdited) parts.push("edited")
        if (bubble.statusText !== "") parts.push(bubble.statusText)
        return parts.join(", ")
    }
    Accessible.focusable: true
    // The keyboard opens the menu a right-click opens.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            openMenu(box.width / 2, box.height / 2)
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 4

        // 1. Sender line: incoming messages of a group.
        Text {
            objectName: "senderLine"
            visible: bubble.isGroup && !bubble.isOutgoing
            x: 4
            width: Math.min(implicitWidth, parent.width - 8)
            text: bubble.senderName
            color: PQTheme.aqua
            font.pixelSize: PQTheme.caption
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        // 2. The bubble itself.
        Item {
            id: box
            objectName: "bubbleBox"
            readonly property real maximumWidth: Math.min(bubble.width * 0.8, 560)
            readonly property real padding: 11
            readonly property real naturalContentWidth: Math.max(
                quote.visible ? quoteMeasure.implicitWidth + 10 : 0,
                bodyText.visible ? bodyMeasure.implicitWidth : 0,
                placeholder.visible ? placeholder.naturalWidth : 0,
                card.visible ? card.naturalWidth : 0,
                proofNote.visible ? proofMeasure.implicitWidth : 0)
            width: Math.max(44, Math.min(maximumWidth, naturalContentWidth + 2 * padding))
            height: content.implicitHeight + 2 * padding
            x: bubble.isOutgoing ? column.width - width : 0

            // The bubble takes focus from the keyboard only (its list picks which).
            FocusRing {
                shown: bubble.activeFocus
                radius: 16
            }

            // Outgoing: a cyan-to-violet diagonal gradient; incoming: the card colour.
            // View-once messages carry a red outline whatever their direction.
            PQGradientTile {
                objectName: "bubbleBackground"
                anchors.fill: parent
                radius: 14
                startColor: bubble.isOutgoing ? PQTheme.alpha(PQTheme.cyan, 0.24) : PQTheme.bgCard
                endColor: bubble.isOutgoing ? PQTheme.alpha(PQTheme.violet, 0.24) : PQTheme.bgCard
                borderColor: bubble.isViewOnce ? PQTheme.alpha(PQTheme.red, 0.55)
                                               : (bubble.isOutgoing ? PQTheme.borderStrong : PQTheme.border)
                borderWidth: 1
            }

            Column {
                id: content
                x: box.padding
                y: box.padding
                width: box.width - 2 * box.padding
                spacing: 6

                // a. Reply quote.
                Rectangle {
                    id: quote
                    objectName: "replyQuote"
                    visible: bubble.hasReplyQuote
                    width: parent.width
                    height: quoteText.implicitHeight + 10
                    radius: 4
                    color: PQTheme.alpha(PQTheme.bg, 0.6)
                    clip: true
                    Rectangle {
                        width: 2
                        height: parent.height
                        color: PQTheme.cyan
                    }
                    Text {
                        id: quoteText
                        objectName: "replyQuoteText"
                        x: 8
                        y: 5
                        width: parent.width - 12
                        text: bubble.replyQuoteText
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption
                        wrapMode: Text.Wrap
                    }
                    Text { id: quoteMeasure; visible: false; text: quoteText.text; font: quoteText.font }
                }

                // b. Body: the text (selectable), or the view-once placeholder.
                TextEdit {
                    id: bodyText
                    objectName: "bodyText"
                    visible: !bubble.showsPlaceholder
                    width: parent.width
                    text: visible ? bubble.text : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: false
                    wrapMode: TextEdit.Wrap
                    color: bubble.isDeleted ? PQTheme.muted : PQTheme.text
                    selectionColor: PQTheme.alpha(PQTheme.cyan, 0.45)
                    selectedTextColor: PQTheme.text
                    font.pixelSize: PQTheme.subheadline
                    font.italic: bubble.isDeleted
                    activeFocusOnPress: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    // The text takes its presses for selecting; its own handler
                    // still sees a long press.
                    TapHandler {
                        objectName: "textLongPressHandler"
                        acceptedButtons: Qt.LeftButton
                        gesturePolicy: TapHandler.DragThreshold
                        onLongPressed: {
                            const at = bodyText.mapToItem(box, point.position.x, point.position.y)
                            bubble.openMenu(at.x, at.y)
                        }
                    }
                }
                Text { id: bodyMeasure; visible: false; text: bodyText.text; font: bodyText.font }

                KeyButton {
                    id: placeholder
                    objectName: "viewOncePlaceholder"
                    readonly property real naturalWidth: flame.width + placeholderRow.spacing + placeholderLabel.implicitWidth
                    visible: bubble.showsPlaceholder
                    width: parent.width
                    implicitHeight: placeholderRow.implicitHeight
                    text: placeholderLabel.text
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: bubble.revealViewOnce()
                    onPressAndHold: {
                        const at = placeholder.mapToItem(box, placeholder.width / 2, placeholder.height / 2)
                        bubble.openMenu(at.x, at.y)
                    }
                    contentItem: Item {}
                    Row {
                        id: placeholderRow
                        spacing: 6
                        width: placeholder.width
                        opacity: placeholder.pressed ? 0.6 : 1
                        PQIcon {
                            id: flame
                            name: "flame.fill"
                            color: PQTheme.red
                            size: 17
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: placeholderLabel
                            objectName: "viewOnceLabel"
                            width: Math.min(implicitWidth, placeholder.width - flame.width - placeholderRow.spacing)
                            text: "View-Once Message \u2022 Tap to Reveal (5s burn)"
                            color: PQTheme.text
                            font.pixelSize: PQTheme.subheadline
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                    }
                }

                // c. Attachment card.
                Rectangle {
                    id: card
                    objectName: "attachmentCard"
                    readonly property real naturalWidth: Math.max(cardNameMeasure.implicitWidth, cardDetailMeasure.implicitWidth) + 16
                    visible: bubble.hasAttachment
                    width: parent.width
                    height: cardColumn.implicitHeight + 16
                    radius: 8
                    color: PQTheme.alpha(PQTheme.bg, 0.55)
                    border.width: 1
                    border.color: PQTheme.alpha(PQTheme.green, 0.35)
                    Column {
                        id: cardColumn
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 2
                        Text {
                            id: cardName
                            objectName: "attachmentName"
                            width: parent.width
                            text: card.visible ? bubble.attachmentFilename + " ("
                                                 + Math.floor(bubble.attachmentCleanBytes / 1024) + " KB)" : ""
                            color: PQTheme.text
                            font.pixelSize: PQTheme.caption
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        Text {
                            id: cardDetail
                            objectName: "attachmentDetail"
                            width: parent.width
                            text: card.visible ? "EXIF Stripped (GPS/Camera Removed) \u2022 "
                                                 + bubble.attachmentCellCount + "\u00D716 KB Padded" : ""
                            color: PQTheme.green
                            font.pixelSize: PQTheme.caption
                            wrapMode: Text.Wrap
                        }
                    }
                    Text { id: cardNameMeasure; visible: false; text: cardName.text; font: cardName.font }
                    Text { id: cardDetailMeasure; visible: false; text: cardDetail.text; font: cardDetail.font }
                }

                // d. Protection note (not on tombstones).
                Text {
                    id: proofNote
                    objectName: "proofNote"
                    visible: bubble.hasCryptoProofNote && !bubble.isDeleted
                    width: parent.width
                    text: visible ? bubble.cryptoProofNote : ""
                    color: PQTheme.alpha(PQTheme.aqua, 0.9)
                    font.family: PQTheme.monoFamily
                    font.pixelSize: PQTheme.caption2
                    wrapMode: Text.Wrap
                }
                Text { id: proofMeasure; visible: false; text: proofNote.text; font: proofNote.font }
            }

            // Long press and right-click open the menu. The handlers belong to the
            // bubble under its content: the text and the view-once button take their
            // presses first, and the handlers still watch (passive grab) to see a
            // long press through them.
            TapHandler {
                objectName: "longPressHandler"
                acceptedButtons: Qt.LeftButton
                gesturePolicy: TapHandler.DragThreshold
                onLongPressed: bubble.openMenu(point.position.x, point.position.y)
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => bubble.openMenu(eventPoint.position.x, eventPoint.position.y)
            }

            Component {
                id: menuComponent
                PQMenu {
                    id: menu
                    objectName: "bubbleMenu"
                    Component.onCompleted: bubble.reactMenu = reactMenu
                    implicitWidth: 230
                    // The "React" submenu's own entry, in the menu's look.
                    delegate: PQMenuItem {
                        id: reactEntry
                        objectName: "menuReact"
                        // No icon, but its title lines up with the others.
                        contentItem: Row {
                            spacing: 10
                            Item { width: 18; height: 1 }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: reactEntry.text
                                font: reactEntry.font
                                color: reactEntry.textColor
                            }
                        }
                        arrow: PQIcon {
                            x: parent.width - width - 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.left"
                            rotation: 180
                            size: 16
                            color: PQTheme.muted
                        }
                    }

                    PQMenuItem {
                        objectName: "menuReply"
                        text: "Reply"
                        icon.name: "arrowshape.turn.up.left"
                        onTriggered: bubble.reply()
                    }
                    PQMenuItem {
                        objectName: "menuCopy"
                        text: "Copy (Auto-Clear)"
                        icon.name: "doc.on.doc"
                        onTriggered: bubble.copy()
                    }
                    PQMenuItem {
                        objectName: "menuEdit"
                        text: "Edit Message"
                        icon.name: "pencil"
                        // Bound to the condition, not to `visible`, which stays false
                        // while the menu is closed.
                        readonly property bool offered: bubble.isOutgoing && !bubble.isViewOnce
                        visible: offered
                        height: offered ? implicitHeight : 0
                        onTriggered: bubble.edit()
                    }
                    PQMenu {
                        id: reactMenu
                        objectName: "reactMenu"
                        title: "React"
                        implicitWidth: 120
                        Repeater {
                            model: bubble.reactionChoices
                            delegate: PQMenuItem {
                                required property string modelData
                                objectName: "reactChoice"
                                text: modelData
                                font.family: PQTheme.emojiFamily
                                font.pixelSize: PQTheme.title3
                                onTriggered: bubble.react(modelData)
                            }
                        }
                    }
                    MenuSeparator {
                        contentItem: Rectangle { implicitHeight: 1; color: PQTheme.border }
                    }
                    PQMenuItem {
                        objectName: "menuDeleteForEveryone"
                        text: "Delete for Everyone"
                        icon.name: "trash.slash"
                        tint: PQTheme.destructive
                        textColor: PQTheme.destructive
                        readonly property bool offered: bubble.isOutgoing
                        visible: offered
                        height: offered ? implicitHeight : 0
                        onTriggered: bubble.deleteForEveryone()
                    }
                    PQMenuItem {
                        objectName: "menuDeleteForMe"
                        text: "Delete for Me"
                        icon.name: "trash"
                        tint: PQTheme.destructive
                        textColor: PQTheme.destructive
                        onTriggered: bubble.deleteForMe()
                    }
                }
            }

            Component {
                id: tombstoneMenuComponent
                PQMenu {
                    id: tombstoneMenu
                    objectName: "tombstoneMenu"
                    PQMenuItem {
                        objectName: "menuDeleteForMe"
                        text: "Delete for Me"
                        icon.name: "trash"
                        tint: PQTheme.destructive
                        textColor: PQTheme.destructive
                        onTriggered: bubble.deleteForMe()
                    }
                }
            }
        }

        // 3. Reaction chips, in code-point order (the model's order).
        Row {
            id: reactionRow
            objectName: "reactionRow"
            visible: chips.count > 0
            spacing: 4
            x: bubble.isOutgoing ? column.width - width : 0
            Repeater {
                id: chips
                // By number: a new count re-labels its chip instead of rebuilding the row.
                model: bubble.reactions.length
                delegate: Rectangle {
                    id: chip
                    required property int index
                    readonly property string reaction: bubble.reactions[index]?.text ?? ""
                    readonly property string count: String(bubble.reactions[index]?.count ?? "")
                    readonly property string label: reaction + " " + count
                    objectName: "reactionChip"
                    implicitWidth: chipRow.implicitWidth + 14
                    implicitHeight: chipRow.implicitHeight + 6
                    radius: height / 2
                    color: PQTheme.bgCard
                    border.width: 1
                    border.color: PQTheme.border
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.reaction
                            font.family: PQTheme.emojiFamily
                            font.pixelSize: PQTheme.caption
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: " " + chip.count
                            color: PQTheme.text
                            font.pixelSize: PQTheme.caption
                        }
                    }
                }
            }
        }

        // 4. Status line.
        Row {
            id: statusLine
            objectName: "statusLine"
            spacing: 6
            x: bubble.isOutgoing ? column.width - width - 4 : 4
            // What the other items leave for the status text.
            readonly property real statusRoom: column.width - 8 - timestamp.implicitWidth - 6
                                               - (editedMark.visible ? editedMark.implicitWidth + 6 : 0)
                                               - (countdown.visible ? countdown.implicitWidth + 6 : 0)
            Text {
                id: timestamp
                objectName: "timestamp"
                text: bubble.timestamp
                color: PQTheme.muted
                font.pixelSize: PQTheme.caption2
            }
            Text {
                id: editedMark
                objectName: "editedMark"
                visible: bubble.isEdited
                text: "(edited)"
                color: PQTheme.muted
                font.pixelSize: PQTheme.caption2
            }
            // The stopwatch comes from the icon font, not the colour emoji font, so
            // the whole countdown takes its colour.
            Row {
                id: countdown
                objectName: "countdown"
                readonly property string text: bubble.countdownText
                readonly property color color: bubble.countdownColor
                visible: bubble.hasExpiry
                spacing: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                PQIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "timer"
                    size: PQTheme.caption2 + 1
                    color: countdown.color
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: countdown.text.replace(/^\u23F1 /, "")
                    color: countdown.color
                    // Fixed-width digits, so the countdown does not wobble each second.
                    font.family: PQTheme.monoFamily
                    font.pixelSize: PQTheme.caption2
                }
            }
            Text {
                objectName: "statusText"
                width: Math.min(implicitWidth, Math.max(60, statusLine.statusRoom))
                text: bubble.statusText
                color: bubble.statusColor
                font.pixelSize: PQTheme.caption2
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
    }
}
