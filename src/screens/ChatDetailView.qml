pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvorn

// The screen of one conversation, pushed by the inbox for each id on the navigation
// path: the header strip, the unverified banner, the messages, the pending strip and
// the composer (or the blocked row), with the mixnet and chat options in the bar.
// It owns no conversation data: everything is read from the state object and
// changed through its fields and operations, the conversation addressed by its id.
Item {
    id: page
    objectName: "chatDetail"

    property MessengerBridge viewModel
    property string chatId

    // ---- the screen's own fields ----
    property string draftText: ""
    // The file picked last, until it has been attached.
    property url selectedPhotoItem
    property bool showChatInfoSheet: false
    // A sheet of the inbox lies over this screen (it then takes Esc).
    property bool coveredBySheet: false
    // Where the options sheet is shown: over the whole window when the inbox gives
    // a layer for it (this page may be only the right-hand pane), else over the page.
    property Item sheetLayer: null
    // Messages and the composer keep to a readable column on a wide pane.
    readonly property real columnWidth: Math.min(width - 28, LayoutMetrics.readableWidth)

    readonly property alias conversation: conversation
    readonly property alias messages: messageModel
    readonly property alias messageList: messageList
    readonly property bool available: conversation.exists
    readonly property bool pendingStripShown: conversation.isEditing || conversation.hasPendingReply
                                              || conversation.hasPendingAttachment
                                              || (viewModel !== null && viewModel.viewOnceComposerEnabled)
    readonly property bool canSend: conversation.hasPendingAttachment || !conversation.isBlank(draftText)

    // The draft goes to sendMessage as typed; a pending edit, reply, attachment or
    // view-once switch is the state operation's to consume. The draft is cleared
    // only once it was used: a refused send (too long to seal, say) keeps it, and
    // the toast says why.
    function send() {
        if (!available || conversation.isBlocked || !canSend) return
        if (viewModel.sendMessage(draftText, chatId)) draftText = ""
    }

    // Below the timer capsule, aligned with its trailing edge.
    function openTimerMenu() {
        timerMenu.popup(timerButton, timerButton.width - timerMenu.width, timerButton.height + 4)
    }

    // The composer takes the keyboard, with the cursor after the text.
    function focusComposer() {
        if (!composerField.visible) return
        composerField.forceActiveFocus()
        composerField.cursorPosition = composerField.length
    }

    Conversation {
        id: conversation
        bridge: page.viewModel
        chatId: page.chatId
    }
    MessageListModel {
        id: messageModel
        bridge: page.viewModel
        chatId: page.chatId
    }

    // Each appearance of the screen (pushed, or uncovered by a pop) marks it read;
    // nothing else does, whatever arrives while it is open.
    // The keyboard goes to the composer, ready to write.
    StackView.onActivated: {
        if (!available) return
        viewModel.markChatRead(chatId)
        focusComposer()
    }

    // ---- photo attachment ----
    // The desktop's file dialog, made on first use.
    property FileChooserDialog photoDialog: null
    function openPhotoDialog() {
        if (!photoDialog) photoDialog = photoDialogComponent.createObject(page) as FileChooserDialog
        photoDialog.open()
    }
    Component {
        id: photoDialogComponent
        FileChooserDialog {
            title: "Choose a Photo"
            fileMode: FileDialog.OpenFile
            nameFilters: ["Images (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.bmp *.tif *.tiff)"]
            onAccepted: (file) => page.selectedPhotoItem = file
        }
    }
    ImageFileLoader {
        id: photoLoader
        objectName: "photoLoader"
        // A failure is silent and keeps the selection.
        onLoaded: (source, bytes) => {
            if (!page.available) return
            page.viewModel.attachStrippedImageData(bytes, "photo_clean.jpg", page.chatId)
            page.selectedPhotoItem = ""
        }
    }
    onSelectedPhotoItemChanged: if (String(selectedPhotoItem) !== "") photoLoader.load(selectedPhotoItem)

    PQBackground { anchors.fill: parent }

    // ---- 1. the conversation is gone: this text and nothing else ----
    Text {
        objectName: "unavailableText"
        visible: !page.available
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Conversation deleted or unavailable."
        color: PQTheme.muted
        font.pixelSize: PQTheme.body
    }

    // The last message's delivery status as a status line of its own, so that a
    // screen reader hears it change while the conversation is open.
    Item {
        objectName: "lastMessageStatus"
        visible: page.available && conversation.lastMessageStatus !== ""
        width: 1
        height: 1
        Accessible.role: Accessible.StatusBar
        Accessible.name: "Last message: " + conversation.lastMessageStatus
    }

    // ---- 2. the conversation ----
    ColumnLayout {
        id: screen
        objectName: "conversationContent"
        anchors.fill: parent
        spacing: 0
        visible: page.available
        // Under the chat info sheet nothing takes a key or a click.
        enabled: !chatInfoSheet.presented

        // Navigation bar and header strip share one elevated band.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: band.implicitHeight
            color: PQTheme.alpha(PQTheme.bgElevated, 0.9)

            ColumnLayout {
                id: band
                width: parent.width
                spacing: 0

                // Navigation bar: back, the title inline, the two toolbar buttons.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 48
                    Text {
                        objectName: "navigationTitle"
                        anchors.centerIn: parent
                        width: parent.width - 2 * Math.max(backButton.width + 12, toolbar.width + 12)
                        horizontalAlignment: Text.AlignHCenter
                        text: conversation.name
                        color: PQTheme.text
                        font.pixelSize: PQTheme.headline
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Row {
                        id: toolbar
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        PQIconButton {
                            objectName: "mixnetButton"
                            text: "Mixnet Route"
                            symbol: "point.3.connected.trianglepath.dotted"
                            tint: PQTheme.aqua
                            onClicked: page.viewModel.showMixnetSheet = true
                        }
                        PQIconButton {
                            objectName: "chatOptionsButton"
                            text: "Chat Options"
                            symbol: "ellipsis.circle"
                            tint: PQTheme.cyan
                            onClicked: page.showChatInfoSheet = true
                        }
                    }
                }

                // a. Header strip: badge, verification, timer.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 9
                    spacing: 8

                    PQCapsule {
                        objectName: "algorithmBadge"
                        text: conversation.algorithmBadge
                        tint: PQTheme.cyan
                        fill: PQTheme.alpha(PQTheme.cyan, 0.14)
                        pixelSize: PQTheme.caption
                        horizontalPadding: 9
                        verticalPadding: 4
                    }
                    CapsuleButton {
                        objectName: "verificationCapsule"
                        text: conversation.isVerified ? "Verified" : "Unverified"
                        symbol: conversation.isVerified ? "checkmark.shield.fill" : "exclamationmark.shield"
                        tint: conversation.isVerified ? PQTheme.green : PQTheme.amber
                        fill: PQTheme.alpha(tint, 0.15)
                        onClicked: page.viewModel.verifySheetChatID = page.chatId
                    }
                    Item { Layout.fillWidth: true }
                    CapsuleButton {
                        id: timerButton
                        objectName: "timerMenuButton"
                        text: "TTL " + conversation.disappearingTimer
                        symbol: "timer"
                        tint: PQTheme.text
                        fill: PQTheme.bgCard
                        onClicked: page.openTimerMenu()
                    }
                }
            }
        }

        // b. Unverified banner.
        Rectangle {
            objectName: "unverifiedBanner"
            visible: !conversation.isVerified
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 16
            color: PQTheme.alpha(PQTheme.amber, 0.12)
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 8
                PQIcon {
                    name: "exclamationmark.triangle.fill"
                    color: PQTheme.amber
                    size: 16
                }
                Text {
                    objectName: "unverifiedText"
                    Layout.fillWidth: true
                    text: "Identity key unverified. Compare 60-digit Safety Number or scan QR."
                    color: Qt.rgba(253 / 255, 230 / 255, 138 / 255, 1)
                    font.pixelSize: PQTheme.caption
                    wrapMode: Text.Wrap
                }
                CapsuleButton {
                    objectName: "verifyButton"
                    text: "Verify"
                    tint: PQTheme.text
                    fill: PQTheme.alpha(PQTheme.amber, 0.22)
                    font.weight: Font.Bold
                    onClicked: page.viewModel.verifySheetChatID = page.chatId
                }
            }
        }

        // c. Messages, oldest first, after the encryption capsule.
        ListView {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: messageModel
            spacing: 10
            topMargin: 12 + encryptedCapsule.height + 12
            bottomMargin: 12
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: false
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                Accessible.name: "Messages"
            }

            // The capsule above the first message, scrolling with the list. It lies in
            // the list's content rather than in a header: the list would make a header
            // outside this screen's scope.
            PQCapsule {
                id: encryptedCapsule
                objectName: "encryptedCellsCapsule"
                parent: messageList.contentItem
                width: Math.min(implicitWidth, messageList.width - 24)
                x: (messageList.width - width) / 2
                y: messageList.originY - height - 12
                text: "End-to-End Post-Quantum Encrypted \u2022 16 KB Padded Cells"
                tint: PQTheme.muted
                fill: PQTheme.bgCard
                pixelSize: PQTheme.caption
                weight: Font.Normal
                horizontalPadding: 10
                verticalPadding: 5
            }

            delegate: MessageBubbleView {
                id: bubbleView
                required property int index
                objectName: "bubble_" + messageId
                // One bubble is the list's stop in the Tab cycle: the one focused last,
                // else the newest; Up and Down move along the list from there.
                activeFocusOnTab: index === messageList.tabStopIndex
                onActiveFocusChanged: if (activeFocus) messageList.focusedIndex = index
                Keys.onUpPressed: messageList.focusBubble(index - 1)
                Keys.onDownPressed: messageList.focusBubble(index + 1)
                x: Math.round((ListView.view.width - width) / 2)
                width: page.columnWidth
                nowDate: page.viewModel.nowDate
                isGroup: conversation.isGroup

                onReply: {
                    page.viewModel.replyTo(bubbleView.messageId, page.chatId)
                    page.focusComposer()
                }
                onCopy: page.viewModel.copyWithAutoClear(bubbleView.text, "Message copied")
                onEdit: {
                    page.draftText = bubbleView.text
                    page.viewModel.beginEdit(bubbleView.messageId, page.chatId)
                    page.focusComposer()
                }
                onDeleteForMe: page.viewModel.deleteMessageForMe(bubbleView.messageId, page.chatId)
                onDeleteForEveryone: page.viewModel.deleteMessageForEveryone(bubbleView.messageId, page.chatId)
                onRevealViewOnce: page.viewModel.revealViewOnceMessage(bubbleView.messageId, page.chatId)
                onReact: (reaction) => page.viewModel.addReaction(reaction, bubbleView.messageId, page.chatId)
            }

            property int focusedIndex: -1
            readonly property int tabStopIndex: focusedIndex >= 0 && focusedIndex < count ? focusedIndex : count - 1
            function focusBubble(index) {
                if (index < 0 || index >= count) return
                positionViewAtIndex(index, ListView.Contain)
                const target = itemAtIndex(index)
                if (target) target.forceActiveFocus(Qt.TabFocusReason)
            }

            // Follows the number of messages only: an appended or removed message
            // brings the last one to the bottom edge; status changes, edits and
            // reactions leave the list where it is, and so does the first appearance.
            property int seenCount: -1
            readonly property bool scrolling: scrollSoon.running || scrollAnimation.running
            Connections {
                target: messageModel
                function onCountChanged() {
                    const count = messageModel.count
                    if (messageList.seenCount >= 0 && count !== messageList.seenCount && count > 0)
                        scrollSoon.restart()
                    messageList.seenCount = count
                }
            }
            Component.onCompleted: seenCount = messageModel.count
            // Scrolls once the new rows are in, on the next turn of the event loop.
            Timer {
                id: scrollSoon
                interval: 0
                onTriggered: messageList.scrollToLast()
            }

            // The furthest the list scrolls: the last message, and the margin
            // under it, at the bottom edge.
            function endY() {
                return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
            }
            function scrollToLast() {
                if (count === 0) return
                scrollAnimation.stop()
                let from = contentY
                // Lays out the rows at the end, so their real heights count.
                positionViewAtEnd()
                const to = endY()
                // From far up, the ease starts one screen above the end: nobody can
                // follow more in 0.2 s, and the rows in between are never laid out
                // (frames in the middle of a long history cost seconds).
                if (to - from > 2 * height) from = Math.max(originY - topMargin, to - height)
                contentY = from
                if (Math.abs(to - from) < 0.5) return
                scrollAnimation.from = from
                scrollAnimation.to = to
                scrollAnimation.start()
            }
            NumberAnimation {
                id: scrollAnimation
                target: messageList
                property: "contentY"
                duration: 200
                easing.type: Easing.OutQuad
                // Rows laid out on the way may have moved the end a little.
                onFinished: messageList.contentY = messageList.endY()
            }
        }

        // d. Pending strip: what the next send carries, with one cancel for all.
        Rectangle {
            objectName: "pendingStrip"
            visible: page.pendingStripShown
            Layout.fillWidth: true
            implicitHeight: pendingRow.implicitHeight + 14
            color: PQTheme.bgElevated
            RowLayout {
                id: pendingRow
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                anchors.topMargin: 7
                anchors.bottomMargin: 7
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        objectName: "editingNotice"
                        visible: conversation.isEditing
                        Layout.fillWidth: true
                        text: "Editing message: " + conversation.editingText
                        color: PQTheme.amber
                        font.pixelSize: PQTheme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "replyNotice"
                        visible: conversation.hasPendingReply
                        Layout.fillWidth: true
                        text: "Replying to " + conversation.pendingReplySender + ": " + conversation.pendingReplySnippet
                        color: PQTheme.cyan
                        font.pixelSize: PQTheme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "attachmentNotice"
                        visible: conversation.hasPendingAttachment
                        Layout.fillWidth: true
                        text: "Attached " + conversation.pendingAttachmentFilename + " \u2022 EXIF Stripped \u2022 "
                              + conversation.pendingAttachmentCellCount + "\u00D716 KB cells"
                        color: PQTheme.green
                        font.pixelSize: PQTheme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "viewOnceNotice"
                        visible: page.viewModel !== null && page.viewModel.viewOnceComposerEnabled
                        Layout.fillWidth: true
                        text: "View-Once enabled: self-destructs 5s after recipient opens"
                        color: PQTheme.red
                        font.pixelSize: PQTheme.caption
                        wrapMode: Text.Wrap
                    }
                }
                PQIconButton {
                    objectName: "cancelPendingButton"
                    Layout.alignment: Qt.AlignVCenter
                    text: "Cancel"
                    symbol: "xmark.circle.fill"
                    tint: PQTheme.muted
                    iconSize: 22
                    onClicked: page.viewModel.cancelPending(page.chatId)
                }
            }
        }

        // e. Bottom row: the blocked notice, or the composer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: conversation.isBlocked ? blockedRow.implicitHeight + 24 : composer.implicitHeight + 20
            color: PQTheme.bgElevated

            RowLayout {
                id: blockedRow
                objectName: "blockedRow"
                visible: conversation.isBlocked
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 10
                Text {
                    objectName: "blockedText"
                    Layout.fillWidth: true
                    text: "Contact blocked \u2014 messages cannot be sent."
                    color: PQTheme.muted
                    font.pixelSize: PQTheme.footnote
                    wrapMode: Text.Wrap
                }
                KeyButton {
                    id: unblockButton
                    objectName: "unblockButton"
                    text: "Unblock"
                    padding: 6
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    contentItem: Text {
                        text: unblockButton.text
                        color: PQTheme.cyan
                        font.pixelSize: PQTheme.subheadline
                        font.weight: Font.Bold
                        opacity: unblockButton.pressed ? 0.6 : 1
                    }
                    onClicked: page.viewModel.toggleBlock(page.chatId)
                }
            }

            RowLayout {
                id: composer
                objectName: "composer"
                visible: !conversation.isBlocked
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.verticalCenter
                width: page.columnWidth + 8
                spacing: 8

                SquareButton {
                    id: attachButton
                    objectName: "attachButton"
                    Layout.alignment: Qt.AlignBottom
                    Layout.bottomMargin: 3
                    text: "Attach Photo"
                    symbol: "paperclip"
                    tint: PQTheme.muted
                    fill: PQTheme.bgCard
                    onClicked: page.openPhotoDialog()
                    // The sample entry: right-click, or a long press.
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (eventPoint) => attachMenu.popup(attachButton, eventPoint.position.x, eventPoint.position.y)
                    }
                    onPressAndHold: attachMenu.popup(attachButton, 0, -attachMenu.height - 4)
                    PQMenu {
                        id: attachMenu
                        objectName: "attachMenu"
                        implicitWidth: 270
                        PQMenuItem {
                            objectName: "attachSampleItem"
                            text: "Attach Sample (EXIF-Stripped)"
                            onTriggered: page.viewModel.attachSample(page.chatId)
                        }
                    }
                }
                SquareButton {
                    objectName: "viewOnceButton"
                    Layout.alignment: Qt.AlignBottom
                    Layout.bottomMargin: 3
                    readonly property bool on: page.viewModel !== null && page.viewModel.viewOnceComposerEnabled
                    text: "Toggle View-Once Ephemeral Message"
                    symbol: "flame.fill"
                    tint: on ? PQTheme.red : PQTheme.muted
                    fill: on ? PQTheme.alpha(PQTheme.red, 0.22) : PQTheme.bgCard
                    onClicked: page.viewModel.viewOnceComposerEnabled = !page.viewModel.viewOnceComposerEnabled
                }

                Rectangle {
                    id: fieldFrame
                    objectName: "composerFrame"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    readonly property real lineHeight: fieldMetrics.lineSpacing
                    // One to four lines; beyond that the field scrolls.
                    implicitHeight: Math.min(Math.max(1, composerField.lineCount), 4) * lineHeight
                                    + composerField.topPadding + composerField.bottomPadding
                    color: PQTheme.bgCard
                    radius: 12
                    border.width: 1
                    border.color: PQTheme.border
                    FontMetrics { id: fieldMetrics; font: composerField.font }

                    ScrollView {
                        id: fieldScroll
                        anchors.fill: parent
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        // The style's own bar, placed as it places it, with a name.
                        ScrollBar.vertical: ScrollBar {
                            parent: fieldScroll
                            x: fieldScroll.mirrored ? 0 : fieldScroll.width - width
                            y: fieldScroll.topPadding
                            height: fieldScroll.availableHeight
                            active: fieldScroll.ScrollBar.horizontal.active
                            Accessible.name: "Message"
                        }
                        TextArea {
                            id: composerField
                            objectName: "composerField"
                            text: page.draftText
                            onTextChanged: if (page.draftText !== text) page.draftText = text
                            placeholderText: "PQ encrypted message..."
                            placeholderTextColor: PQTheme.alpha(PQTheme.muted, 0.8)
                            color: PQTheme.text
                            selectionColor: PQTheme.alpha(PQTheme.cyan, 0.45)
                            selectedTextColor: PQTheme.text
                            font.pixelSize: PQTheme.subheadline
                            wrapMode: TextArea.Wrap
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 8
                            bottomPadding: 8
                            background: null
                            // Sentences are capitalised (no ImhNoAutoUppercase); the
                            // incognito keyboard turns prediction off.
                            inputMethodHints: page.viewModel !== null && page.viewModel.incognitoKeyboardEnabled
                                              ? Qt.ImhNoPredictiveText : Qt.ImhNone
                            Accessible.name: placeholderText
                            FocusRing {
                                shown: composerField.activeFocus && (composerField.focusReason === Qt.TabFocusReason
                                                                     || composerField.focusReason === Qt.BacktabFocusReason)
                                radius: 13
                                gap: 0
                            }
                            Keys.onPressed: (event) => {
                                // Tab leaves the field (a message needs no tab characters).
                                if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                                    event.accepted = true
                                    const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                                    const next = composerField.nextItemInFocusChain(forward)
                                    if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                                    return
                                }
                                if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                                event.accepted = true
                                if (event.modifiers & Qt.ShiftModifier) {
                                    composerField.remove(composerField.selectionStart, composerField.selectionEnd)
                                    composerField.insert(composerField.cursorPosition, "\n")
                                } else {
                                    page.send()
                                }
                            }
                        }
                    }
                }

                PQIconButton {
                    id: sendButton
                    objectName: "sendButton"
                    Layout.alignment: Qt.AlignBottom
                    implicitWidth: 40
                    implicitHeight: 40
                    text: conversation.isEditing ? "Save Edit" : "Send"
                    symbol: conversation.isEditing ? "checkmark.circle.fill" : "arrow.up.circle.fill"
                    iconSize: PQTheme.title
                    enabled: page.canSend
                    tint: enabled ? PQTheme.cyan : PQTheme.muted
                    onClicked: page.send()
                    // A filled disc with the arrow cut out of it in the background's colour.
                    contentItem: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 30
                            height: 30
                            radius: 15
                            color: sendButton.tint
                            opacity: sendButton.pressed ? 0.55 : 1
                            PQIcon {
                                anchors.centerIn: parent
                                name: conversation.isEditing ? "checkmark" : "arrow.up"
                                size: 20
                                color: PQTheme.bg
                            }
                        }
                    }
                }
            }
        }
    }

    // The way back belongs to the navigation stack, not to the screen: it stays when
    // the conversation is gone.
    PQIconButton {
        id: backButton
        objectName: "backButton"
        x: 6
        y: (48 - height) / 2
        text: "Back"
        symbol: "chevron.left"
        tint: PQTheme.cyan
        iconSize: 28
        enabled: !chatInfoSheet.presented
        onClicked: page.viewModel.popConversation()
    }

    // ---- 4. the chat info sheet, over this conversation ----
    PQSheet {
        id: chatInfoSheet
        objectName: "chatInfoSheet"
        parent: page.sheetLayer !== null ? page.sheetLayer : page
        anchors.fill: parent
        z: 10
        presented: page.showChatInfoSheet && page.available
        source: Qt.resolvedUrl("ChatInfoSheetView.qml")
        properties: ({ viewModel: page.viewModel, chatId: page.chatId })
        onDismissRequested: page.showChatInfoSheet = false
    }
    Connections {
        target: chatInfoSheet.content
        ignoreUnknownSignals: true
        function onDismissRequested() { page.showChatInfoSheet = false }
    }
    // Escape and Alt+Left go back to the inbox while this screen is the one in front.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        context: Qt.WindowShortcut
        enabled: page.StackView.status === StackView.Active && !page.coveredBySheet && !chatInfoSheet.presented
                 && page.viewModel !== null && !page.viewModel.isLocked
        onActivated: page.viewModel.popConversation()
    }

    // Esc closes it, unless a sheet of the inbox lies on top.
    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        enabled: chatInfoSheet.presented && page.StackView.status === StackView.Active && !page.coveredBySheet
        onActivated: page.showChatInfoSheet = false
    }

    // ---- small parts of this screen ----
    // A capsule button: an optional symbol and a small label in `tint` on `fill`.
    component CapsuleButton: KeyButton {
        id: capsuleButton
        property string symbol: ""
        property color tint: PQTheme.cyan
        property color fill: PQTheme.alpha(tint, 0.15)
        horizontalPadding: 10
        verticalPadding: 5
        font.pixelSize: PQTheme.caption
        font.weight: Font.DemiBold
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Row {
            spacing: 4
            opacity: capsuleButton.pressed ? 0.6 : 1
            PQIcon {
                visible: capsuleButton.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: capsuleButton.symbol
                color: capsuleButton.tint
                size: capsuleButton.font.pixelSize + 2
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: capsuleButton.text
                color: capsuleButton.tint
                font: capsuleButton.font
            }
        }
        background: Rectangle {
            radius: height / 2
            color: capsuleButton.fill
        }
    }

    // A 34 x 34 composer button with corner radius 10.
    component SquareButton: KeyButton {
        id: squareButton
        property string symbol: ""
        property color tint: PQTheme.muted
        property color fill: PQTheme.bgCard
        implicitWidth: 34
        implicitHeight: 34
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: PQIcon {
            name: squareButton.symbol
            color: squareButton.tint
            size: 18
            opacity: squareButton.pressed ? 0.6 : 1
        }
        background: Rectangle {
            radius: 10
            color: squareButton.fill
        }
    }

    // The timer menu: the seven options, the current one checked.
    PQMenu {
        id: timerMenu
        objectName: "timerMenu"
        implicitWidth: 190
        Instantiator {
            model: page.viewModel !== null ? page.viewModel.timerOptions : []
            delegate: PQMenuItem {
                id: timerEntry
                required property string modelData
                readonly property bool current: modelData === conversation.disappearingTimer
                objectName: "timerEntry_" + modelData
                text: "Timer: " + modelData
                icon.name: current ? "checkmark" : ""
                tint: PQTheme.cyan
                // A fixed slot for the checkmark keeps the titles aligned.
                contentItem: Row {
                    spacing: 8
                    PQIcon {
                        width: 18
                        anchors.verticalCenter: parent.verticalCenter
                        name: timerEntry.icon.name
                        size: 16
                        color: timerEntry.tint
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: timerEntry.text
                        font: timerEntry.font
                        color: timerEntry.textColor
                    }
                }
                onTriggered: page.viewModel.updateTimer(modelData, page.chatId)
            }
            onObjectAdded: (index, object) => timerMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => timerMenu.removeItem(object)
        }
    }
}
