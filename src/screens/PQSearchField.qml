import QtQuick
import QtQuick.Controls
import Halvorn

// The list's search field.
TextField {
    id: field
    leftPadding: 34
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    color: PQTheme.text
    placeholderTextColor: PQTheme.muted
    selectionColor: PQTheme.alpha(PQTheme.cyan, 0.4)
    font.pixelSize: PQTheme.subheadline
    inputMethodHints: Qt.ImhNoPredictiveText
    Accessible.name: placeholderText
    FocusRing {
        shown: field.activeFocus && (field.focusReason === Qt.TabFocusReason
                                     || field.focusReason === Qt.BacktabFocusReason)
        radius: 12
    }

    background: Rectangle {
        radius: 10
        color: PQTheme.alpha(PQTheme.bgCard, 0.86)
        border.width: 1
        border.color: field.activeFocus ? PQTheme.borderStrong : PQTheme.border
        PQIcon {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            size: 18
            color: PQTheme.muted
        }
    }
}
