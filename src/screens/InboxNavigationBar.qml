import QtQuick
import QtQuick.Layouts
import Halvorn

// The inbox's navigation bar: privacy blur and settings leading, add and lock
// trailing, the title inline in the middle.
Item {
    id: bar
    required property MessengerBridge viewModel
    implicitHeight: 48

    Text {
        anchors.centerIn: parent
        text: "Halvorn"
        color: PQTheme.text
        font.pixelSize: PQTheme.headline
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    RowLayout {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PQIconButton {
            objectName: "privacyBlurButton"
            text: "Toggle Privacy Blur"
            symbol: bar.viewModel.manualPrivacyBlur ? "eye" : "eye.slash"
            tint: bar.viewModel.manualPrivacyBlur ? PQTheme.cyan : PQTheme.text
            onClicked: bar.viewModel.manualPrivacyBlur = !bar.viewModel.manualPrivacyBlur
        }
        PQIconButton {
            objectName: "settingsButton"
            text: "Settings"
            symbol: "gearshape"
            tint: PQTheme.text
            onClicked: bar.viewModel.showSettingsSheet = true
        }
    }

    RowLayout {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PQIconButton {
            objectName: "addContactButton"
            text: "Add Contact or Group"
            symbol: "plus.circle.fill"
            tint: PQTheme.cyan
            onClicked: bar.viewModel.showAddContactSheet = true
        }
        PQIconButton {
            objectName: "lockVaultButton"
            text: "Lock Vault"
            symbol: "lock.shield"
            tint: PQTheme.aqua
            onClicked: bar.viewModel.isLocked = true
        }
    }
}
