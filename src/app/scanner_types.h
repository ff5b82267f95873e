// The camera QR scanner as the screens create it: `QRScannerController` from the
// "Halvorn.Scanner" import. Each instance opens the camera environment chosen here:
// the system's, unless a host (a test, the snapshot tool) plays another machine.
#pragma once

#include <functional>

#include "scanner/qr_scanner_controller.h"

namespace halvorn::app {

using ScannerEnvironmentFactory = std::function<QRScannerController::CameraEnvironment()>;

// Applies to controllers created from now on; an empty factory means the system's.
void setScannerEnvironment(ScannerEnvironmentFactory factory);

// The environment of a machine without any camera.
QRScannerController::CameraEnvironment cameraLessEnvironment();

// Registers the QML type; later calls do nothing.
void registerScannerTypes();

}  // namespace halvorn::app
