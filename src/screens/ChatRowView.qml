pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorn

// One conversation of the inbox: a glass card with avatar, name, last message and
// badges. Swiping reveals pin and mute on the leading side, delete and archive on
// the trailing side (a full swipe only reveals them); right-click offers the same.
SwipeDelegate {
    id: row
    property MessengerBridge viewModel

    required property string chatId
    required property string name
    required property string initials
    required property bool isGroup
    required property bool isVerified
    required property string disappearingTimer
    required property bool isPinned
    required property bool isMuted
    required property bool isArchived
    required property bool isBlocked
    required property var unreadCount
    required property bool hasMessages
    required property string lastMessageText
    required property string lastMessageTime
    required property int index
    // The conversation open beside the inbox on a wide window.
    property bool selected: false
    // Beside the inbox a chosen conversation takes the place of the open one
    // rather than going on top of it.
    property bool opensInPlace: false

    objectName: "chatRow_" + chatId
    topPadding: 5
    bottomPadding: 5
    leftPadding: 16
    rightPadding: 16
    text: name
    // The row as it is read out: the name, what is unread, the trust, the last message.
    Accessible.role: Accessible.Button
    Accessible.name: {
        const parts = [name]
        if (isPinned) parts.push("pinned")
        if (isMuted) parts.push("muted")
        if (unreadCount >= 1) parts.push(unreadCount + " unread")
        parts.push(isGroup ? "PQ-MLS group" : (isVerified ? "Verified" : "Unverified"))
        if (isBlocked) parts.push("blocked")
        parts.push(hasMessages ? lastMessageText + ", " + lastMessageTime : "No messages yet")
        return parts.join(", ")
    }
    Accessible.onPressAction: open()
    // The list's current row is its one stop of the Tab cycle; the arrow keys move
    // along the list from there (see InboxView). A row keeps its stop while it has
    // the focus: Qt cannot take the stop from the focused item.
    focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    Keys.onReturnPressed: open()
    Keys.onEnterPressed: open()
    Keys.onPressed: (event) => {
        const list = ListView.view
        let next = -1
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            openMenu(width / 2, height / 2)
        } else if (list && event.key === Qt.Key_Up) {
            next = index - 1
        } else if (list && event.key === Qt.Key_Down) {
            next = index + 1
        } else if (list && event.key === Qt.Key_Home) {
            next = 0
        } else if (list && event.key === Qt.Key_End) {
            next = list.count - 1
        } else {
            return
        }
        event.accepted = true
        if (next < 0 || next >= list.count) return
        // The focus moves before the current row does: a row that still has the
        // focus cannot stop being a Tab stop, and would stay one.
        list.positionViewAtIndex(next, ListView.Contain)
        const target = list.itemAtIndex(next)
        if (target) target.forceActiveFocus(Qt.TabFocusReason)
        list.currentIndex = next
    }

    function open() {
        if (swipe.position !== 0) {
            swipe.close()
            return
        }
        if (opensInPlace) viewModel.navigationPath = [chatId]
        else viewModel.pushConversation(chatId)
    }
    // Each action closes the revealed actions first: the row may go away with it.
    function togglePin() {
        const vm = viewModel, id = chatId
        swipe.close()
        vm.togglePin(id)
    }
    function toggleMute() {
        const vm = viewModel, id = chatId
        swipe.close()
        vm.toggleMute(id)
    }
    function toggleArchive() {
        const vm = viewModel, id = chatId
        swipe.close()
        vm.toggleArchive(id)
    }
    function deleteChat() {
        const vm = viewModel, id = chatId
        swipe.close()
        vm.deleteChat(id)
    }

    onClicked: open()

    background: Item {}

    // Around the card, not the whole row.
    FocusRing {
        shown: row.visualFocus
        radius: 16
        anchors.leftMargin: row.leftPadding - gap
        anchors.rightMargin: row.rightPadding - gap
        anchors.topMargin: row.topPadding - gap
        anchors.bottomMargin: row.bottomPadding - gap
    }

    // Nothing inside carries an id: the card is made when the row is, not later.
    contentItem: PQGlassCard {
        borderColor: row.selected ? PQTheme.borderStrong : PQTheme.border
        color: row.selected ? Qt.tint(PQTheme.alpha(PQTheme.bgCard, 0.86), PQTheme.alpha(PQTheme.cyan, 0.14))
                            : PQTheme.alpha(PQTheme.bgCard, 0.86)
        implicitHeight: childrenRect.height + 24

        RowLayout {
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12

            PQGradientTile {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignVCenter
                radius: 12
                startColor: PQTheme.alpha(PQTheme.cyan, 0.22)
                endColor: PQTheme.alpha(PQTheme.violet, 0.25)
                borderColor: PQTheme.borderStrong
                Text {
                    anchors.centerIn: parent
                    text: row.initials
                    color: PQTheme.text
                    font.pixelSize: PQTheme.subheadline
                    font.weight: Font.Bold
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    PQIcon {
                        objectName: "pinIcon"
                        visible: row.isPinned
                        name: "pin.fill"
                        size: 14
                        color: PQTheme.cyan
                    }
                    Text {
                        objectName: "rowName"
                        Layout.fillWidth: false
                        Layout.preferredWidth: implicitWidth
                        Layout.minimumWidth: 40
                        text: row.name
                        color: PQTheme.text
                        font.pixelSize: PQTheme.subheadline
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PQIcon {
                        objectName: "muteIcon"
                        visible: row.isMuted
                        name: "bell.slash.fill"
                        size: 14
                        color: PQTheme.muted
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "rowTime"
                        visible: row.hasMessages
                        text: row.lastMessageTime
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption2
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        objectName: "rowPreview"
                        Layout.fillWidth: true
                        text: row.hasMessages ? row.lastMessageText : "No messages yet"
                        color: PQTheme.muted
                        font.pixelSize: PQTheme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PQCapsule {
                        objectName: "unreadBadge"
                        visible: row.unreadCount >= 1
                        text: String(row.unreadCount)
                        tint: PQTheme.bg
                        fill: PQTheme.cyan
                        weight: Font.Bold
                    }
                }

                Row {
                    spacing: 6
                    PQCapsule {
                        objectName: "trustBadge"
                        text: row.isGroup ? "PQ-MLS" : (row.isVerified ? "Verified" : "Unverified")
                        tint: row.isGroup ? PQTheme.violet : (row.isVerified ? PQTheme.green : PQTheme.amber)
                        fill: PQTheme.alpha(tint, 0.14)
                    }
                    PQCapsule {
                        objectName: "timerBadge"
                        text: "TTL " + row.disappearingTimer
                        tint: PQTheme.muted
                        fill: Qt.rgba(1, 1, 1, 0.05)
                    }
                    PQCapsule {
                        objectName: "blockedBadge"
                        visible: row.isBlocked
                        text: "Blocked"
                        tint: PQTheme.red
                        fill: PQTheme.alpha(PQTheme.red, 0.16)
                    }
                }
            }
        }
    }

    // The card moves by the width of the revealed side: the actions plus a gap.
    swipe.left: Item {
      width: leftActions.width + 6
      height: row.height
      Row {
        id: leftActions
        x: 16
        y: 5
        height: parent.height - 10
        spacing: 6
        SwipeActionButton {
            objectName: "pinAction"
            height: parent.height
            text: row.isPinned ? "Unpin" : "Pin"
            symbol: row.isPinned ? "pin.slash" : "pin"
            tint: PQTheme.cyan
            onClicked: row.togglePin()
        }
        SwipeActionButton {
            objectName: "muteAction"
            height: parent.height
            text: row.isMuted ? "Unmute" : "Mute"
            symbol: row.isMuted ? "bell" : "bell.slash"
            tint: PQTheme.violet
            onClicked: row.toggleMute()
        }
      }
    }

    swipe.right: Item {
      width: rightActions.width + 6
      height: row.height
      // Made before the swipe gives it a parent.
      anchors.right: parent ? parent.right : undefined
      Row {
        id: rightActions
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 5
        height: parent.height - 10
        spacing: 6
        layoutDirection: Qt.RightToLeft
        SwipeActionButton {
            objectName: "deleteAction"
            height: parent.height
            text: "Delete"
            symbol: "trash"
            tint: PQTheme.destructive
            onClicked: row.deleteChat()
        }
        SwipeActionButton {
            objectName: "archiveAction"
            height: parent.height
            text: row.isArchived ? "Unarchive" : "Archive"
            symbol: "archivebox"
            tint: PQTheme.amber
            onClicked: row.toggleArchive()
        }
      }
    }

    // Takes the right button only, so a right-click never also opens the row.
    MouseArea {
        anchors.fill: parent
        z: 2
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => row.openMenu(mouse.x, mouse.y)
    }

    // Made on first use: most rows never show it, and rows come and go as the
    // list scrolls.
    property PQMenu contextMenu: null
    function openMenu(x, y) {
        if (!contextMenu) contextMenu = contextMenuComponent.createObject(row)
        contextMenu.popup(x, y)
    }

    Component {
        id: contextMenuComponent
        PQMenu {
            objectName: "rowMenu"
            PQMenuItem {
                objectName: "pinMenuItem"
                text: row.isPinned ? "Unpin" : "Pin"
                icon.name: row.isPinned ? "pin.slash" : "pin"
                tint: PQTheme.cyan
                onTriggered: row.togglePin()
            }
            PQMenuItem {
                objectName: "muteMenuItem"
                text: row.isMuted ? "Unmute" : "Mute"
                icon.name: row.isMuted ? "bell" : "bell.slash"
                tint: PQTheme.violet
                onTriggered: row.toggleMute()
            }
            PQMenuItem {
                objectName: "archiveMenuItem"
                text: row.isArchived ? "Unarchive" : "Archive"
                icon.name: "archivebox"
                tint: PQTheme.amber
                onTriggered: row.toggleArchive()
            }
            PQMenuItem {
                objectName: "deleteMenuItem"
                text: "Delete"
                icon.name: "trash"
                tint: PQTheme.destructive
                textColor: PQTheme.destructive
                onTriggered: row.deleteChat()
            }
        }
    }
}
