import QtQuick
import QtQuick.Dialogs
import Halvorn

// The file dialog of the desktop: its portal's chooser where one runs, else the
// platform theme's own dialog, else Qt's dialog in a window of its own, laid out at a
// desktop dialog's size rather than squeezed into the phone-shaped main window.
// Emits `accepted` with the file chosen, or `rejected`.
Item {
    id: chooser
    visible: false

    property string title
    property int fileMode: FileDialog.OpenFile
    property alias nameFilters: dialog.nameFilters
    property string acceptLabel
    // For saving: the file suffix added when the name has none.
    property string defaultSuffix
    // The dialog of the last resort is open.
    readonly property bool fallbackOpen: fallbackWindow.visible
    readonly property alias fallbackDialog: dialog
    readonly property bool busy: portal.busy || dialog.visible

    signal accepted(url file)
    signal rejected()

    function open() {
        if (busy) return
        portal.open()
    }

    function reject() {
        portal.cancel()
        if (dialog.visible) dialog.reject()
    }

    FileChooser {
        id: portal
        title: chooser.title
        mode: chooser.fileMode === FileDialog.SaveFile ? FileChooser.SaveFile : FileChooser.OpenFile
        nameFilters: chooser.nameFilters
        acceptLabel: chooser.acceptLabel
        parentWindow: chooser.Window.window
        onAccepted: (file) => chooser.accepted(file)
        onRejected: chooser.rejected()
        onFallbackRequested: {
            if (!portal.nativeDialogAvailable) fallbackWindow.show()
            dialog.open()
        }
    }

    FileDialog {
        id: dialog
        title: chooser.title
        fileMode: chooser.fileMode
        defaultSuffix: chooser.defaultSuffix
        acceptLabel: chooser.acceptLabel
        parentWindow: portal.nativeDialogAvailable ? chooser.Window.window : fallbackWindow
        onAccepted: {
            fallbackWindow.close()
            chooser.accepted(selectedFile)
        }
        onRejected: {
            fallbackWindow.close()
            chooser.rejected()
        }
    }

    // Qt's own dialog fills this window; closing the window cancels it.
    Window {
        id: fallbackWindow
        objectName: "fileChooserWindow"
        title: chooser.title
        flags: Qt.Dialog
        modality: Qt.ApplicationModal
        width: 760
        height: 540
        minimumWidth: 520
        minimumHeight: 380
        color: "#1c1c1e"
        onClosing: if (dialog.visible) dialog.reject()
    }
}
