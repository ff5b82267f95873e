/*
 * Holds one process-wide factory that the default constructor asks for a camera environment,
 * falling back to the system's when the slot is empty.
 */
#include "app/scanner_types.h"

#include <QCameraDevice>
#include <utility>

namespace halvorn::app {

namespace {

ScannerEnvironmentFactory& environmentFactory() {
    // Built on the first call, so a host may set it at any point before a controller is created.
    static ScannerEnvironmentFactory factory;
    return factory;
}

QRScannerController::CameraEnvironment currentEnvironment() {
    const ScannerEnvironmentFactory& factory = environmentFactory();
    return factory ? factory() : QRScannerController::CameraEnvironment::system();
}

}  // namespace

ScreenScannerController::ScreenScannerController(QObject* parent)
    : QRScannerController(currentEnvironment(), parent) {}

void setScannerEnvironment(ScannerEnvironmentFactory factory) {
    environmentFactory() = std::move(factory);
}

QRScannerController::CameraEnvironment cameraLessEnvironment() {
    return QRScannerController::CameraEnvironment{
        .defaultVideoInput = [] { return QCameraDevice(); },
        .permission = [] { return QRScannerController::Permission::Granted; },
        .requestAccess = [](std::function<void(bool)> answer) { answer(true); },
    };
}

}  // namespace halvorn::app
