import QtQuick
import QtQuick.Controls
import Halvorn

// The one window of the application: phone-like portrait by default, resizable,
// dark whatever the system says.
ApplicationWindow {
    id: window
    required property MessengerBridge viewModel
    property BiometricPrompt biometricPrompt: null

    width: 430
    height: 932
    minimumWidth: 340
    minimumHeight: 560
    visible: true
    title: "Halvorn"
    color: PQTheme.bg

    palette {
        window: PQTheme.bgElevated
        windowText: PQTheme.text
        base: PQTheme.bgCard
        alternateBase: PQTheme.bgElevated
        text: PQTheme.text
        button: PQTheme.bgCard
        buttonText: PQTheme.text
        brightText: PQTheme.text
        highlight: PQTheme.alpha(PQTheme.cyan, 0.3)
        highlightedText: PQTheme.text
        placeholderText: PQTheme.muted
        toolTipBase: PQTheme.bgElevated
        toolTipText: PQTheme.text
        light: PQTheme.bgCard
        midlight: PQTheme.bgCard
        mid: PQTheme.border
        dark: PQTheme.bg
        shadow: "black"
        link: PQTheme.cyan
    }

    HalvornRoot {
        anchors.fill: parent
        viewModel: window.viewModel
        biometricPrompt: window.biometricPrompt
    }
}
