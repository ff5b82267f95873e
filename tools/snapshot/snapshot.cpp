// Renders the application offscreen with the real state object on a manual clock
// and saves one PNG per scene into OUTDIR:
//
//   inbox.png          the primary inbox as it starts
//   inbox-search.png   the inbox filtered by a search
//   inbox-toast.png    a toast over the inbox
//   inbox-blurred.png  the manual privacy blur
//   row-actions.png    a row's swipe actions revealed
//   lock.png           the lock screen
//   lock-error.png     the lock screen after a wrong PIN
//   decoy-inbox.png    the inbox after the duress PIN
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <functional>

#include "app/app_setup.h"
#include "app/messenger_bridge.h"
#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/manual_scheduler.h"
#include "state/messenger_view_model.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

namespace {

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Searches the visual tree: delegates and loaded items have no QObject parent.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, objectName)) return found;
    return nullptr;
}

QQuickItem* findItem(QQuickWindow& window, const char* objectName) {
    return findItem(window.contentItem(), QString::fromLatin1(objectName));
}

// Runs a line of QML script in an item's own scope.
void evaluateOn(QQuickItem* item, const char* script) {
    if (!item) return;
    QQmlExpression expression(qmlContext(item), item, QString::fromLatin1(script));
    expression.evaluate();
    if (expression.hasError()) std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: halvorn-snapshot OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::temp().filePath(QStringLiteral("halvorn-snapshot-runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }

    halvorn::app::configureQuickDefaults();
    QGuiApplication application(argc, argv);
    halvorn::app::registerFonts();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    halvorn::ManualScheduler scheduler;
    halvorn::InMemoryClipboard clipboard(scheduler);
    halvorn::StandInBiometricService biometrics;
    auto viewModel = halvorn::MessengerViewModel::create(scheduler, clipboard, biometrics);
    int status = 0;
    {
        halvorn::app::MessengerBridge bridge(viewModel);
        QQmlApplicationEngine engine;
        halvorn::app::prepareEngine(engine);
        engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&bridge)}});
        engine.load(QUrl(QString::fromLatin1(halvorn::app::mainQmlUrl)));
        if (engine.rootObjects().isEmpty()) return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        if (!window) return 1;
        settle(600);

        auto shoot = [&](const char* name, const std::function<void()>& step) {
            if (step) step();
            settle(700);
            const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
            if (!window->grabWindow().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                status = 1;
                return;
            }
            std::printf("%s\n", qPrintable(path));
        };

        shoot("inbox", {});
        shoot("inbox-search", [&] { bridge.setSearchQuery(QStringLiteral("kaito")); });
        shoot("inbox-toast", [&] {
            bridge.setSearchQuery({});
            bridge.showToast(QStringLiteral("Copied (auto-clears in 30s)"));
        });
        shoot("inbox-blurred", [&] {
            scheduler.advance(2.5);
            bridge.setManualPrivacyBlur(true);
        });
        shoot("row-actions", [&] {
            bridge.setManualPrivacyBlur(false);
            evaluateOn(findItem(*window, "chatRow_chat-kaito"), "swipe.open(SwipeDelegate.Left)");
            evaluateOn(findItem(*window, "chatRow_chat-mls"), "swipe.open(SwipeDelegate.Right)");
        });
        shoot("lock", [&] {
            evaluateOn(findItem(*window, "chatRow_chat-kaito"), "swipe.close()");
            evaluateOn(findItem(*window, "chatRow_chat-mls"), "swipe.close()");
            bridge.setIsLocked(true);
        });
        shoot("lock-error", [&] {
            if (auto* lock = findItem(*window, "lockScreen")) {
                lock->setProperty("pinInput", QStringLiteral("0000"));
                QMetaObject::invokeMethod(lock, "unlock");
            }
        });
        shoot("decoy-inbox", [&] {
            if (auto* lock = findItem(*window, "lockScreen")) {
                lock->setProperty("pinInput", QStringLiteral("8062"));
                QMetaObject::invokeMethod(lock, "unlock");
            }
        });
    }
    viewModel.reset();
    return status;
}
