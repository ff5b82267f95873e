#include "app/scanner_types.h"

#include <QtQml/qqml.h>
#include <QCameraDevice>
#include <mutex>
#include <utility>

namespace halvorn::app {

namespace {

ScannerEnvironmentFactory& environmentFactory() {
    static ScannerEnvironmentFactory factory;
    return factory;
}

QRScannerController::CameraEnvironment currentEnvironment() {
    const ScannerEnvironmentFactory& factory = environmentFactory();
    return factory ? factory() : QRScannerController::CameraEnvironment::system();
}

// QML creates objects through the default constructor only; this one picks the
// environment the host chose.
class ScreenScannerController : public QRScannerController {
    Q_OBJECT

  public:
    explicit ScreenScannerController(QObject* parent = nullptr)
        : QRScannerController(currentEnvironment(), parent) {}
};

}  // namespace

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

void registerScannerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<ScreenScannerController>("Halvorn.Scanner", 1, 0, "QRScannerController");
    });
}

}  // namespace halvorn::app

#include "scanner_types.moc"
