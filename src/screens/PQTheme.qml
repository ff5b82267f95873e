pragma Singleton
import QtQuick

// The one palette, the text styles and the icon table of every screen. Dark only.
QtObject {
    // ---- colours (sRGB) ----
    readonly property color bg: "#060A14"
    readonly property color bgElevated: "#0C1322"
    readonly property color bgCard: "#0F172A"
    readonly property color border: Qt.rgba(1, 1, 1, 0.12)
    readonly property color borderStrong: Qt.rgba(56 / 255, 189 / 255, 248 / 255, 0.45)
    readonly property color text: "#E6EDF7"
    readonly property color muted: "#94A3B8"
    readonly property color cyan: "#38BDF8"
    readonly property color aqua: "#4FD1C5"
    readonly property color violet: "#8B5CF6"
    readonly property color green: "#34D399"
    readonly property color amber: "#FBBF24"
    readonly property color red: "#F87171"
    // The platform's destructive tint (swipe "Delete", destructive menu entries).
    readonly property color destructive: "#FF453A"

    // `color` with its opacity replaced by `opacity`.
    function alpha(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, opacity)
    }

    // ---- text styles: pixel sizes of the platform's default text sizes ----
    readonly property int largeTitle: 34
    readonly property int title: 28
    readonly property int title2: 22
    readonly property int title3: 20
    readonly property int headline: 17
    readonly property int body: 17
    readonly property int callout: 16
    readonly property int subheadline: 15
    readonly property int footnote: 13
    readonly property int caption: 12
    readonly property int caption2: 11

    // ---- fonts ----
    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "DejaVu Sans Mono"
    // Emoji-only text: the colour emoji font explicitly (other fonts have
    // monochrome glyphs for some emoji and Qt ignores the variation selector).
    readonly property string emojiFamily: "Noto Color Emoji"
    readonly property string iconFamily: "Material Icons"

    // ---- icons: the symbol names the screens use, as Material Icons glyphs ----
    readonly property var glyphs: ({
        "archivebox": "\ue149",                              // archive
        "arrow.triangle.2.circlepath": "\ue627",             // sync
        "arrow.up": "\ue5d8",                                // arrow_upward
        "arrow.up.circle.fill": "\uf182",                    // arrow_circle_up
        "arrowshape.turn.up.left": "\ue15e",                 // reply
        "bell": "\ue7f4",                                    // notifications
        "bell.slash": "\ue7f6",                              // notifications_off
        "bell.slash.fill": "\ue7f6",                         // notifications_off
        "checkmark": "\ue5ca",                               // check
        "checkmark.circle.fill": "\ue86c",                   // check_circle
        "checkmark.shield.fill": "\ue8e8",                   // verified_user
        "chevron.down": "\ue5cf",                            // expand_more
        "chevron.left": "\ue5cb",                            // chevron_left
        "circle": "\ue836",                                  // radio_button_unchecked
        "doc.on.clipboard": "\ue14f",                        // content_paste
        "doc.on.doc": "\ue14d",                              // content_copy
        "ellipsis.circle": "\uef64",                         // pending
        "eraser": "\uf0ff",                                  // cleaning_services
        "exclamationmark.shield": "\uf014",                  // gpp_maybe
        "exclamationmark.triangle.fill": "\ue002",           // warning
        "eye": "\ue8f4",                                     // visibility
        "eye.slash": "\ue8f5",                               // visibility_off
        "faceid": "\ue87c",                                  // face
        "flame.fill": "\uef55",                              // local_fire_department
        "gearshape": "\ue8b8",                               // settings
        "key.fill": "\ue73c",                                // key
        "key.viewfinder": "\ue0da",                          // vpn_key
        "lock.shield": "\ue32a",                             // security
        "magnifyingglass": "\ue8b6",                         // search
        "lock.shield.fill": "\ue32a",                        // security
        "paperclip": "\ue226",                               // attach_file
        "pencil": "\ue3c9",                                  // edit
        "pin": "\uf10d",                                     // push_pin
        "pin.fill": "\uf10d",                                // push_pin
        "pin.slash": "\ue0c7",                               // location_off (no pin-off glyph)
        "plus.circle.fill": "\ue147",                        // add_circle
        "point.3.connected.trianglepath.dotted": "\ue9f4",   // hub
        "qrcode": "\uef6b",                                  // qr_code
        "qrcode.viewfinder": "\uf206",                       // qr_code_scanner
        "square.and.arrow.up": "\ue6b8",                     // ios_share
        "timer": "\ue425",                                   // timer
        "trash": "\ue872",                                   // delete
        "trash.slash": "\ue92b",                             // delete_forever
        "xmark.circle.fill": "\ue5c9"                        // cancel
    })

    function glyph(name) {
        const g = glyphs[name]
        return g === undefined ? "" : g
    }
}
