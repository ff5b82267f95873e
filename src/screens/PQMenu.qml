import QtQuick
import QtQuick.Controls
import Halvorn

// A context menu in the application's colours.
Menu {
    id: menu
    padding: 6
    implicitWidth: 200
    background: Rectangle {
        implicitWidth: 200
        radius: 12
        color: PQTheme.bgElevated
        border.width: 1
        border.color: PQTheme.border
    }
}
