import QtQuick
import QtMultimedia
import Halvorn

// The camera QR scanner: the live image with a hint, or the reason the camera cannot
// be used. The first code read goes to `scanned`, then the sheet asks to be closed.
// Each opening builds a new camera controller, so each can deliver one code; the
// capture stops when the sheet closes, however it closes.
Item {
    id: scanner
    objectName: "qrScannerSheet"

    signal scanned(string text)
    signal dismissRequested()

    readonly property string unavailableMessage: controller.unavailableMessage

    // Ends the capture for good; called by the presenter as soon as it closes the
    // sheet, before the slide-out animation ends.
    function stopCapture() { controller.stop() }

    // Esc closes this sheet only, not the one it lies on.
    focus: true
    Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape)
    Keys.onEscapePressed: scanner.dismissRequested()
    Component.onCompleted: {
        forceActiveFocus()
        controller.start()
    }

    Rectangle {
        anchors.fill: parent
        color: PQTheme.bg
    }

    VideoOutput {
        id: preview
        objectName: "cameraPreview"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: scanner.unavailableMessage === ""
    }
    QRScannerController {
        id: controller
        objectName: "qrScannerController"
        videoSink: preview.videoSink
        onCodeScanned: (text) => {
            scanner.scanned(text)
            scanner.dismissRequested()
        }
    }

    // Without a camera: why, and what to do instead.
    Column {
        objectName: "scannerUnavailable"
        visible: scanner.unavailableMessage !== ""
        anchors.centerIn: parent
        width: parent.width
        spacing: 14

        PQIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "qrcode.viewfinder"
            size: 48
            color: PQTheme.cyan
        }
        Text {
            objectName: "scannerUnavailableTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Camera Scanner Unavailable"
            color: PQTheme.text
            font.pixelSize: PQTheme.headline
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "scannerUnavailableMessage"
            x: 28
            width: parent.width - 56
            text: scanner.unavailableMessage
            color: PQTheme.muted
            font.pixelSize: PQTheme.subheadline
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    PQCapsule {
        objectName: "scannerHint"
        visible: scanner.unavailableMessage === ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        text: "Point camera at a Halvorn Contact QR"
        tint: PQTheme.text
        fill: PQTheme.alpha(PQTheme.bgElevated, 0.9)
        pixelSize: PQTheme.subheadline
        weight: Font.DemiBold
        horizontalPadding: 16
        verticalPadding: 10
    }

    SheetNavigationBar {
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Scan PQ Contact QR"
        actionText: "Cancel"
        onActionClicked: scanner.dismissRequested()
    }
}
