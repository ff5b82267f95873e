#include "app/run_application.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_setup.h"
#include "app/biometric_prompt.h"
#include "app/messenger_bridge.h"
#include "app/scene_phase_watcher.h"
#include "platform/qt/fprintd_biometric_service.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_scheduler.h"
#include "state/messenger_view_model.h"

namespace halvorn::app {

int runApplication(int& argc, char** argv, const LaunchHooks& hooks) {
    configureQuickDefaults();
    chooseRenderer();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halvorn"));
    QGuiApplication::setDesktopFileName(QStringLiteral("halvorn"));
    registerFonts();

    QtScheduler scheduler;
    QtClipboard clipboard(scheduler);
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
        engine.setInitialProperties({
            {QStringLiteral("viewModel"), QVariant::fromValue(&bridge)},
            {QStringLiteral("biometricPrompt"), QVariant::fromValue(&prompt)},
        });
        engine.load(QUrl(QString::fromLatin1(mainQmlUrl)));
        if (engine.rootObjects().isEmpty()) return EXIT_FAILURE;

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
