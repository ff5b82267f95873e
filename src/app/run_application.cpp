#include "app/run_application.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_setup.h"
#include "app/biometric_prompt.h"
#include "app/messenger_bridge.h"
#include "app/scene_phase_watcher.h"
#include "app/single_instance.h"
#include "platform/qt/fprintd_biometric_service.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_scheduler.h"
#include "state/messenger_view_model.h"

namespace halvorn::app {

namespace {

// activationToken: the later start's token. On Wayland, Qt hands the token in
// XDG_ACTIVATION_TOKEN to the compositor on the next activation (and clears it); a
// request without one is refused as focus stealing.
void bringToFront(QWindow& window, const QByteArray& activationToken) {
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

}  // namespace

int runApplication(int& argc, char** argv, const LaunchHooks& hooks) {
    configureQuickDefaults();
    chooseRenderer();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halvorn"));
    QGuiApplication::setDesktopFileName(QStringLiteral("halvorn"));
    // Before an identity exists: a second start only brings the first one's window up.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (hooks.joinRunningInstance &&
        instance.claim(qgetenv("XDG_ACTIVATION_TOKEN")) == SingleInstance::Role::Second)
        return EXIT_SUCCESS;
    registerFonts();

    QtScheduler scheduler;
    QtClipboard clipboard(scheduler);
    // What we copied leaves with us; a copy made since in another application stays.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &clipboard,
                     [&clipboard] { clipboard.removeOurItem(); });
    FprintdBiometricService biometrics;
    auto [viewModel, failure] = MessengerViewModel::start(scheduler, clipboard, biometrics);
    if (!viewModel) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return EXIT_FAILURE;
    }

    int status = EXIT_FAILURE;
    {
        MessengerBridge bridge(viewModel);
        BiometricPrompt prompt;
        QObject::connect(&biometrics, &FprintdBiometricService::promptChanged, &prompt,
                         [&] { prompt.update(biometrics.prompting(), biometrics.reason()); });
        QObject::connect(&prompt, &BiometricPrompt::cancelRequested, &biometrics,
                         &FprintdBiometricService::cancel);
        ScenePhaseWatcher scene(&bridge);
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        // Sized before it first shows: a window manager places it by that size.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = initialWindowSize(screen ? screen->availableGeometry() : QRect());
        engine.setInitialProperties({
            {QStringLiteral("viewModel"), QVariant::fromValue(&bridge)},
            {QStringLiteral("biometricPrompt"), QVariant::fromValue(&prompt)},
            {QStringLiteral("width"), size.width()},
            {QStringLiteral("height"), size.height()},
        });
        engine.load(QUrl(QString::fromLatin1(mainQmlUrl)));
        if (engine.rootObjects().isEmpty()) return EXIT_FAILURE;
        if (auto* window = qobject_cast<QWindow*>(engine.rootObjects().constFirst()))
            QObject::connect(&instance, &SingleInstance::raiseRequested, window,
                             [window](const QByteArray& token) { bringToFront(*window, token); });

        if (hooks.firstFrame) {
            if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
                // frameSwapped comes from the render thread when there is one.
                auto fired = std::make_shared<std::atomic_bool>(false);
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, &application,
                    [fired, &hooks, &application] {
                        if (fired->exchange(true)) return;
                        QMetaObject::invokeMethod(
                            &application, [&hooks] { hooks.firstFrame(); }, Qt::QueuedConnection);
                    },
                    Qt::DirectConnection);
            }
        }
        status = QGuiApplication::exec();
    }
    // A delivery in flight keeps the state object alive from inside a pending
    // callback: drop those while the services they use still exist.
    viewModel.reset();
    scheduler.dropPending();
    return status;
}

}  // namespace halvorn::app
