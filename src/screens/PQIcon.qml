import QtQuick
import Halvorn

// A symbol by its name, drawn from the icon font.
Text {
    property string name
    property real size: 18

    text: PQTheme.glyph(name)
    color: PQTheme.text
    font.family: PQTheme.iconFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
