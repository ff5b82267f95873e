import QtQuick
import Halvorn

// The root of the screens, three layers back to front: the inbox with its pages
// and sheets (blurred while the state asks for privacy), the toast, the lock screen.
Item {
    id: root
    required property MessengerBridge viewModel
    // What the biometric prompt shows while it is up; may be null (no prompt ever).
    property BiometricPrompt biometricPrompt: null

    // The blur in points the state asks for, and the one shown, eased over 0.18 s
    // towards it.
    readonly property real blurTarget: viewModel.isPrivacyBlurred ? 18 : 0
    property real blurRadius: blurTarget
    Behavior on blurRadius { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

    readonly property bool contentBlurred: blurRadius > 0
    readonly property alias inbox: inbox
    readonly property alias toastLayer: toastLayer
    readonly property alias lockLayer: lockLayer

    // 1. Inbox, conversation pages and sheets.
    Item {
        id: contentLayer
        objectName: "contentLayer"
        anchors.fill: parent
        enabled: !root.viewModel.isLocked
        // Once the lock screen covers it, the content is gone from the window and so
        // from the accessibility tree: a reader shows nothing of a locked vault.
        visible: !root.viewModel.isLocked || lockLayer.opacity < 1
        InboxView {
            id: inbox
            anchors.fill: parent
            viewModel: root.viewModel
        }
    }
    // The blur: a snapshot of the content averaged down to a few pixels and
    // stretched back smoothly (which blurs it) under a veil, fades in over the
    // content as the radius grows, and is taken again while the blur lasts. Each
    // snapshot is a one-off grab, which every renderer offers alike: a live layer
    // over content whose items come and go (a sheet closing) crashes the software
    // renderer, and Qt's shader blur comes from a compatibility module this system
    // does not use. The grab is full-size, the averaging ours.
    PQBlurredSnapshot {
        id: privacyBlur
        objectName: "privacyBlur"
        anchors.fill: contentLayer
        readonly property bool wanted: root.blurRadius > 0
        visible: wanted && ready
        opacity: root.blurRadius / 18
        reduction: 13.6
        property bool grabbing: false
        property double grabStarted: 0
        function refresh() {
            // A hidden window renders nothing, so its grab waits; after a while one
            // more is asked for rather than none ever again.
            if (grabbing && Date.now() - grabStarted < 2000) return
            if (!wanted || width < 1 || height < 1) return
            grabbing = true
            grabStarted = Date.now()
            const ok = contentLayer.grabToImage(function(result) {
                grabbing = false
                if (privacyBlur.wanted) privacyBlur.show(result.image)
            })
            if (!ok) grabbing = false
        }
        onWantedChanged: if (wanted) refresh(); else clear()
        Timer {
            interval: 250
            repeat: true
            running: privacyBlur.wanted
            onTriggered: privacyBlur.refresh()
        }
        Rectangle {
            anchors.fill: parent
            color: PQTheme.alpha(PQTheme.bg, 0.35)
        }
    }

    // 2. Toast: slides in from the top while fading; lets every click through.
    Item {
        id: toastLayer
        objectName: "toastLayer"
        z: 10
        anchors.left: parent.left
        anchors.right: parent.right
        height: toastCapsule.height + 56
        readonly property bool shown: root.viewModel.hasToast
        property string shownText: ""
        y: shown ? 0 : -height
        opacity: shown ? 1 : 0
        visible: opacity > 0
        enabled: false
        Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }

        // Keeps the text while the capsule slides away.
        Connections {
            target: root.viewModel
            function onToastMessageChanged() {
                if (root.viewModel.hasToast) toastLayer.shownText = root.viewModel.toastMessage
            }
        }
        Component.onCompleted: if (root.viewModel.hasToast) shownText = root.viewModel.toastMessage

        // Over a sheet it moves into the gap above the sheet, clear of its title
        // and its Cancel or Done.
        PQToast {
            id: toastCapsule
            objectName: "toast"
            anchors.horizontalCenter: parent.horizontalCenter
            y: root.inbox.modalOpen ? Math.max(2, Math.round((LayoutMetrics.sheetTopGap - height) / 2)) : 56
            text: toastLayer.shownText
            maximumWidth: root.width - 32
        }
    }

    // 3. Lock screen: above everything, fading in and out; built afresh each time.
    Item {
        id: lockLayer
        objectName: "lockLayer"
        z: 20
        anchors.fill: parent
        readonly property bool locked: root.viewModel.isLocked
        opacity: locked ? 1 : 0
        visible: locked || opacity > 0
        enabled: locked
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Loader {
            id: lockLoader
            anchors.fill: parent
            active: lockLayer.visible
            // Made for each locking, with the state object handed over at creation.
            onActiveChanged: if (active) setSource("LockScreenView.qml", { viewModel: root.viewModel })
            Component.onCompleted: if (active) setSource("LockScreenView.qml", { viewModel: root.viewModel })
        }
        // Nothing under the lock screen takes a click or a key.
        MouseArea {
            anchors.fill: parent
            z: -1
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    BiometricPromptOverlay {
        z: 30
        anchors.fill: parent
        prompt: root.biometricPrompt
    }

    // ---- keyboard ----
    Shortcut {
        sequence: "Ctrl+L"
        context: Qt.WindowShortcut
        onActivated: root.viewModel.isLocked = true
    }
    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        enabled: !root.viewModel.isLocked
        onActivated: inbox.focusSearch()
    }
    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.WindowShortcut
        enabled: !root.viewModel.isLocked && !inbox.sheetOpen
        onActivated: root.viewModel.showAddContactSheet = true
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        enabled: !root.viewModel.isLocked && !inbox.sheetOpen
        onActivated: root.viewModel.showSettingsSheet = true
    }
    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        enabled: !root.viewModel.isLocked && inbox.sheetOpen
        onActivated: inbox.closeTopSheet()
    }
}
