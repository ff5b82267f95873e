import QtQuick
import Halvorn

// The translucent rounded card: bgCard at 86 % with a 1-point outline in the
// caller's colour. It adds no inset: callers inset their content themselves.
Rectangle {
    property color borderColor: PQTheme.border

    color: PQTheme.alpha(PQTheme.bgCard, 0.86)
    radius: 14
    border.width: 1
    border.color: borderColor
}
