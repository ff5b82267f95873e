/*
 * Backs the object the QML tests call: each createViewModel() builds a rig with its own messenger
 * state, bridge, scene watcher and prompt, and the calls that need a rig reach the newest through
 * current(). Older rigs stay until the harness is destroyed, so bridges already handed to QML
 * remain valid. Before the first createViewModel() such calls throw std::logic_error. The scanner
 * camera and the QR frame need no rig.
 */
#include "test_harness.h"

#include <QPainter>
#include <QQmlEngine>
#include <stdexcept>

#include "app/scanner_types.h"
#include "qr/qr_code.h"
#include "state/headless_messenger.h"

namespace halvorn::app {

struct TestHarness::Rig : HeadlessMessenger {
    // Another name for the base's own pointer, not a second owner, so the reset in the destructor
    // lets go of the base's share.
    std::shared_ptr<MessengerViewModel>& viewModel = model;
    std::unique_ptr<MessengerBridge> bridge;
    std::unique_ptr<ScenePhaseWatcher> scene;
    BiometricPrompt prompt;
    int cancels = 0;

    Rig() {
        bridge = std::make_unique<MessengerBridge>(viewModel);
        scene = std::make_unique<ScenePhaseWatcher>(bridge.get(), false);
        // The prompt is a plain member, so the QML engine must never delete it when
        // biometricPrompt() returns it.
        QQmlEngine::setObjectOwnership(&prompt, QQmlEngine::CppOwnership);
        // Cancelling ends the prompt, as the fingerprint service does.
        QObject::connect(&prompt, &BiometricPrompt::cancelRequested, &prompt, [this] {
            ++cancels;
            prompt.update(false, {});
        });
    }
    // Users go before what they use: the watcher holds a raw pointer to the bridge, and the bridge
    // shares the view model. All of them go while the prompt and the base's services still exist.
    ~Rig() {
        scene.reset();
        bridge.reset();
        viewModel.reset();
    }
};

TestHarness::TestHarness(QObject* parent) : QObject(parent) {}
// Defined here because destroying the rigs needs the complete Rig, which the header only declares.
TestHarness::~TestHarness() = default;

TestHarness::Rig& TestHarness::current() const {
    if (rigs_.empty()) throw std::logic_error("createViewModel() first");
    return *rigs_.back();
}

MessengerBridge* TestHarness::createViewModel() {
    rigs_.push_back(std::make_unique<Rig>());
    MessengerBridge* bridge = rigs_.back()->bridge.get();
    // Owned here: an object returned from an invokable would otherwise belong to
    // the engine, which deletes it with itself.
    QQmlEngine::setObjectOwnership(bridge, QQmlEngine::CppOwnership);
    return bridge;
}

void TestHarness::advance(double seconds) {
    current().scheduler.advance(seconds);
}

void TestHarness::setBiometricMode(const QString& mode) {
    using Mode = StandInBiometricService::Mode;
    // Any word other than "approve" or "deny" means unavailable.
    current().biometrics.setMode(mode == QLatin1String("approve") ? Mode::approve
                                 : mode == QLatin1String("deny")  ? Mode::deny
                                                                  : Mode::unavailable);
}

int TestHarness::biometricPromptCount() const {
    return static_cast<int>(current().biometrics.promptReasons().size());
}

void TestHarness::applyApplicationState(int state) {
    current().scene->apply(static_cast<Qt::ApplicationState>(state));
}

QString TestHarness::clipboardText() const {
    const auto text = current().clipboard.text();
    return text ? QString::fromStdString(*text) : QString();
}

void TestHarness::setUnreadCount(const QString& chatId, int count) {
    // Edits a copy and hands the whole set back; an unknown id changes no count, yet the set is
    // still replaced.
    auto chats = current().viewModel->chats();
    for (ChatThread& chat : chats)
        if (chat.id == chatId.toStdString()) chat.unreadCount = count;
    current().viewModel->setChats(std::move(chats));
}

void TestHarness::setScannerCamera(const QString& mode) {
    if (mode == QLatin1String("none")) {
        setScannerEnvironment(cameraLessEnvironment);
    } else if (mode == QLatin1String("denied")) {
        setScannerEnvironment([] {
            QRScannerController::CameraEnvironment environment = cameraLessEnvironment();
            environment.permission = [] { return QRScannerController::Permission::Denied; };
            return environment;
        });
    } else {
        // Every other word, "system" included, ends here. createViewModel() does not undo a camera
        // setting.
        setScannerEnvironment({});
    }
}

BiometricPrompt* TestHarness::biometricPrompt() const {
    return &current().prompt;
}

void TestHarness::showBiometricPrompt(const QString& reason) {
    current().prompt.update(true, reason);
}

int TestHarness::biometricCancelCount() const {
    return current().cancels;
}

QImage TestHarness::qrFrame(const QString& text) const {
    const QImage code = generateQrImage(text.toUtf8(), QrCode::Ecc::M, 4);
    // A dim, uneven backdrop around the code, as a lens sees a screen.
    QImage frame(code.width() + 160, code.height() + 120, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient light(0, 0, frame.width(), frame.height());
    light.setColorAt(0, QColor(90, 80, 70));
    light.setColorAt(1, QColor(40, 45, 60));
    painter.fillRect(frame.rect(), light);
    // Half of the extra 160 by 120 pixels, which centres the code: a 100-pixel code sits in a 260
    // by 220 frame.
    painter.drawImage(80, 60, code);
    painter.end();
    return frame;
}

}  // namespace halvorn::app
