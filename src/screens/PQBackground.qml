import QtQuick
import Halvorn

// The background of full-screen views: bg, a cyan glow from the top-leading corner
// (20 to 360 points) and a violet glow from the bottom-trailing corner (20 to 380).
PQBackgroundGradient {
    baseColor: PQTheme.bg
    leadingGlow: PQTheme.alpha(PQTheme.cyan, 0.14)
    trailingGlow: PQTheme.alpha(PQTheme.violet, 0.15)
    glowStartRadius: 20
    leadingGlowRadius: 360
    trailingGlowRadius: 380
}
