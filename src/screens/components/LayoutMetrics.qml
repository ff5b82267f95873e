pragma Singleton
import QtQuick

// The sizes that decide between the phone-like single stack and the desktop's two
// panes, and the widths that keep text readable on a wide window.
QtObject {
    // From this window width on, the inbox and the open conversation sit side by side
    // and sheets become centred panels.
    readonly property real wideWidth: 900
    // The inbox pane: a third of the window, within these bounds.
    readonly property real sidebarMinimumWidth: 340
    readonly property real sidebarMaximumWidth: 400
    // A sheet shown as a centred panel.
    readonly property real panelWidth: 560
    readonly property real panelMaximumHeight: 820
    // The gap above a panel (and above a narrow sheet): room for a toast.
    readonly property real sheetTopGap: 44
    // A sheet on a narrow window never grows wider than this.
    readonly property real sheetMaximumWidth: 640
    // Messages and the composer: the column they keep to on a wide pane.
    readonly property real readableWidth: 760

    function isWide(width) {
        return width >= wideWidth
    }
    function sidebarWidth(windowWidth) {
        return Math.round(Math.max(sidebarMinimumWidth, Math.min(sidebarMaximumWidth, windowWidth * 0.3)))
    }
}
