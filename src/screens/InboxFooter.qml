import QtQuick
import Halvorn

// The status footer across the bottom of the inbox.
Rectangle {
    implicitHeight: row.implicitHeight + 18
    color: PQTheme.alpha(PQTheme.bgElevated, 0.90)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: PQTheme.green
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "APNs/FCM Off \u2022 PIR Polling \u2022 0 On-Chain Messages"
            color: PQTheme.muted
            font.pixelSize: PQTheme.caption2
        }
    }
}
