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
//   add-contact.png    the add-contact sheet filled with a sample peer bundle
//   add-contact-group.png  the same sheet on its group side
//   scanner-unavailable.png  the QR scanner over it, on a machine without a camera
//   chat-info.png      a conversation's options after sealing and opening an envelope
//   chat-info-envelope.png  the same, scrolled to the envelope and its opened text
//   chat-info-delete.png  the delete confirmation over them
//   my-identity.png    the identity sheet with its QR code; -qr with the code
//                      enlarged to a window 540 wide
//   onboarding.png     the recovery words and key rotation, an alias typed
//   verification.png   an unverified conversation's safety number; -verified a verified one
//   mixnet.png         the mixnet sheet during a delivery; -chain scrolled to the chain
//   settings.png       the settings sheet; -bottom scrolled down; -panic the wipe alert
//   conversation.png   a conversation: a delivery in the swarm carrying an attachment,
//                      reactions and a pending reply; -menu its bubble menu with the
//                      React submenu; -timer the timer menu
//   conversation-group.png  a group: sender lines, a tombstone, a view-once placeholder
//   conversation-blocked.png  an unverified, blocked contact
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/app_setup.h"
#include "app/messenger_bridge.h"
#include "app/scanner_types.h"
#include "state/headless_messenger.h"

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
    if (expression.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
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

    halvorn::HeadlessMessenger headless;
    auto& scheduler = headless.scheduler;
    auto& viewModel = headless.model;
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

        halvorn::app::setScannerEnvironment(halvorn::app::cameraLessEnvironment);
        shoot("add-contact", [&] {
            bridge.setIsLocked(true);
            bridge.unlockWithPIN(QStringLiteral("5173"));
            bridge.setShowAddContactSheet(true);
            settle(100);
            evaluateOn(findItem(*window, "addContactSheet"), "fillSamplePeer()");
        });
        shoot("add-contact-group", [&] {
            evaluateOn(findItem(*window, "addContactSheet"),
                       "mode = 1; groupNameInput = 'Core Research'; groupMembersInput = 'Elena, "
                       "Kaito, Nadia'");
        });
        shoot("scanner-unavailable", [&] {
            evaluateOn(findItem(*window, "addContactSheet"), "mode = 0; showQRScanner = true");
        });
        // The options sheet as a conversation presents it, over the inbox.
        QQmlComponent chatInfoComponent(&engine);
        chatInfoComponent.setData(
            "import QtQuick\nimport Halvorn\n"
            "PQSheet { anchors.fill: parent; z: 5; source: "
            "'qrc:/qt/qml/Halvorn/ChatInfoSheetView.qml' }",
            QUrl());
        std::unique_ptr<QObject> chatInfo;
        shoot("chat-info", [&] {
            evaluateOn(findItem(*window, "addContactSheet"), "showQRScanner = false");
            bridge.setShowAddContactSheet(false);
            settle(400);
            chatInfo.reset(chatInfoComponent.create(qmlContext(window->contentItem())));
            auto* sheet = qobject_cast<QQuickItem*>(chatInfo.get());
            if (!sheet) return;
            sheet->setParentItem(findItem(*window, "contentLayer"));
            sheet->setProperty(
                "properties",
                QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue(&bridge)},
                            {QStringLiteral("chatId"), QStringLiteral("chat-kaito")}});
            sheet->setProperty("presented", true);
            settle(100);
            QQuickItem* options = findItem(*window, "chatInfoSheetView");
            evaluateOn(options,
                       "envelopePlaintext = 'Meet at the north gate at 06:00'; sealEnvelope(); "
                       "decryptEnvelope()");
        });
        shoot("chat-info-envelope", [&] {
            evaluateOn(findItem(*window, "chatInfoForm"),
                       "contentY = contentHeight - height - 110");
        });
        shoot("chat-info-delete",
              [&] { evaluateOn(findItem(*window, "chatInfoSheetView"), "confirmDelete = true"); });
        chatInfo.reset();

        // The identity, verification, mixnet and settings sheets.
        auto present = [&](void (halvorn::app::MessengerBridge::*setFlag)(bool)) {
            (bridge.*setFlag)(true);
            settle(100);
        };
        shoot("my-identity", [&] {
            scheduler.advance(3);  // past the last scene's toast
            settle(400);
            present(&halvorn::app::MessengerBridge::setShowMyIDSheet);
        });
        // In a window wide enough for the whole code at 3 pixels per module.
        shoot("my-identity-qr", [&] {
            window->resize(540, window->height());
            evaluateOn(findItem(*window, "myIdentitySheet"), "qrEnlarged = true");
        });
        shoot("onboarding", [&] {
            evaluateOn(findItem(*window, "myIdentitySheet"), "qrEnlarged = false");
            window->resize(430, window->height());
            bridge.setShowMyIDSheet(false);
            present(&halvorn::app::MessengerBridge::setShowOnboardingSheet);
            evaluateOn(findItem(*window, "onboardingSheet"), "aliasInput = 'GhostFox'");
        });
        shoot("verification", [&] {
            bridge.setShowOnboardingSheet(false);
            bridge.setVerifySheetChatID(QStringLiteral("chat-kaito"));
            settle(100);
        });
        shoot("verification-verified", [&] {
            bridge.setVerifySheetChatID({});
            settle(400);
            bridge.setVerifySheetChatID(QStringLiteral("chat-elena"));
            settle(100);
        });
        shoot("mixnet", [&] {
            bridge.setVerifySheetChatID({});
            // A delivery on its way through the third hop.
            bridge.sendMessage(QStringLiteral("Route check"), QStringLiteral("chat-mls"));
            scheduler.advance(0.8);
            present(&halvorn::app::MessengerBridge::setShowMixnetSheet);
        });
        shoot("mixnet-chain", [&] {
            evaluateOn(findItem(*window, "mixnetScroller"),
                       "contentY = Math.max(0, contentHeight - height)");
        });
        shoot("settings", [&] {
            bridge.setShowMixnetSheet(false);
            scheduler.advance(5);
            present(&halvorn::app::MessengerBridge::setShowSettingsSheet);
        });
        shoot("settings-bottom", [&] {
            evaluateOn(findItem(*window, "settingsScroller"),
                       "contentY = Math.max(0, contentHeight - height)");
        });
        shoot("settings-panic",
              [&] { evaluateOn(findItem(*window, "settingsSheet"), "confirmPanicWipe = true"); });

        // The conversation screen. Each scene opens one conversation as the only page.
        const auto conversationPage = [&](const QString& chatId) -> QQuickItem* {
            std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
                if (item->objectName() == QLatin1String("chatDetail") && item->isVisible() &&
                    item->property("chatId").toString() == chatId)
                    return item;
                for (QQuickItem* child : item->childItems())
                    if (QQuickItem* found = search(child)) return found;
                return nullptr;
            };
            return search(window->contentItem());
        };
        const auto messageId = [&](const char* chatId, std::size_t row) {
            const halvorn::ChatThread* chat = viewModel->findThread(chatId);
            return chat && row < chat->messages.size() ? chat->messages[row].id : halvorn::Uuid();
        };
        const auto open = [&](const char* chatId) {
            bridge.setNavigationPath({QString::fromLatin1(chatId)});
            settle(500);
        };
        shoot("conversation", [&] {
            bridge.setShowSettingsSheet(false);
            bridge.setNavigationPath({});
            settle(400);
            viewModel->addReaction("\U0001F440", messageId("chat-elena", 0), "chat-elena");
            viewModel->addReaction("\U0001F44D", messageId("chat-elena", 0), "chat-elena");
            viewModel->setPendingAttachment("chat-elena",
                                            halvorn::AttachmentSummary{
                                                .id = halvorn::Uuid::random(),
                                                .filename = "field_photo_stripped.jpg",
                                                .cleanBytes = 42800,
                                                .cellCount = 3,
                                            });
            bridge.sendMessage(
                QStringLiteral("Confirming the 06:00 relay window. Photo of the gate attached."),
                QStringLiteral("chat-elena"));
            scheduler.advance(1.9);  // in the swarm
            open("chat-elena");
            if (QQuickItem* page = conversationPage(QStringLiteral("chat-elena"))) {
                evaluateOn(page, "viewModel.replyTo(messages.get(0).messageId, chatId)");
                evaluateOn(page, "draftText = 'Same here \\u2014 the cell sizes match.'");
            }
        });
        shoot("conversation-menu", [&] {
            if (QQuickItem* page = conversationPage(QStringLiteral("chat-elena"))) {
                QQuickItem* list = findItem(page, QStringLiteral("messageList"));
                evaluateOn(list,
                           "itemAtIndex(1).openMenu(60, 24); "
                           "itemAtIndex(1).menu.itemAt(3).triggered()");
            }
        });
        shoot("conversation-timer", [&] {
            if (QQuickItem* page = conversationPage(QStringLiteral("chat-elena"))) {
                QQuickItem* list = findItem(page, QStringLiteral("messageList"));
                evaluateOn(list, "itemAtIndex(1).reactMenu.close(); itemAtIndex(1).menu.close()");
                settle(300);
                evaluateOn(page, "openTimerMenu()");
            }
        });
        shoot("conversation-group", [&] {
            bridge.setNavigationPath({});
            settle(300);
            bridge.sendMessage(QStringLiteral("Draft figures for epoch #48,220 attached."),
                               QStringLiteral("chat-mls"));
            scheduler.advance(3.4);
            const auto chat = viewModel->thread("chat-mls");
            if (chat)
                viewModel->deleteMessageForEveryone(chat->messages[chat->messages.size() - 2].id,
                                                    "chat-mls");
            bridge.setViewOnceComposerEnabled(true);
            bridge.sendMessage(QStringLiteral("Vault passphrase: amber-lattice-cobalt"),
                               QStringLiteral("chat-mls"));
            scheduler.advance(3.4);  // delivered and answered; the toast is gone
            open("chat-mls");
            if (QQuickItem* page = conversationPage(QStringLiteral("chat-mls")))
                evaluateOn(findItem(page, QStringLiteral("messageList")), "contentY = endY()");
        });
        shoot("conversation-blocked", [&] {
            bridge.setNavigationPath({});
            settle(300);
            bridge.toggleBlock(QStringLiteral("chat-kaito"));
            scheduler.advance(3);
            open("chat-kaito");
        });
    }
    viewModel.reset();
    return status;
}
