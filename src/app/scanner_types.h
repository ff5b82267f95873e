// The camera QR scanner as the screens create it: `QRScannerController` of the
// Halvorn module. Each instance opens the camera environment chosen here: the
// system's, unless a host (a test, the snapshot tool) plays another machine.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <functional>

#include "scanner/qr_scanner_controller.h"

namespace halvorn::app {

using ScannerEnvironmentFactory = std::function<QRScannerController::CameraEnvironment()>;

// Applies to controllers created from now on; an empty factory means the system's.
void setScannerEnvironment(ScannerEnvironmentFactory factory);

// The environment of a machine without any camera.
QRScannerController::CameraEnvironment cameraLessEnvironment();

// QML creates objects through the default constructor only; this one picks the
// environment the host chose.
class ScreenScannerController : public halvorn::QRScannerController {
    Q_OBJECT
    QML_NAMED_ELEMENT(QRScannerController)

  public:
    explicit ScreenScannerController(QObject* parent = nullptr);
};

}  // namespace halvorn::app
