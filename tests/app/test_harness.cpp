#include "test_harness.h"

#include <QQmlEngine>
#include <stdexcept>

#include "state/messenger_view_model.h"

namespace halvorn::app {

struct TestHarness::Rig {
    ManualScheduler scheduler;
    InMemoryClipboard clipboard{scheduler};
    StandInBiometricService biometrics;
    std::shared_ptr<MessengerViewModel> viewModel;
    std::unique_ptr<MessengerBridge> bridge;
    std::unique_ptr<ScenePhaseWatcher> scene;

    Rig() {
        viewModel = MessengerViewModel::create(scheduler, clipboard, biometrics);
        bridge = std::make_unique<MessengerBridge>(viewModel);
        scene = std::make_unique<ScenePhaseWatcher>(bridge.get(), false);
    }
    ~Rig() {
        scene.reset();
        bridge.reset();
        viewModel.reset();
    }
};

TestHarness::TestHarness(QObject* parent) : QObject(parent) {}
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

void TestHarness::advance(double seconds) { current().scheduler.advance(seconds); }

void TestHarness::setBiometricMode(const QString& mode) {
    using Mode = StandInBiometricService::Mode;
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

}  // namespace halvorn::app
