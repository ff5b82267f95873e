// A day of use of the desktop application, compressed: the real window (the screens'
// QML module, the bridge and the state object) runs offscreen on a manual clock, and
// a scripted user works it for a number of simulated hours:
//
//   - every 30 s a message to one of two conversations in turn, the conversation
//     opened first (its page pushed, the other one's popped);
//   - disappearing timers of 5 minutes and 1 hour on those two, so messages expire
//     all day long; every 20 minutes the message is view-once and is revealed
//     15 s later;
//   - the cover-traffic loop and the expiry sweep run as they do in the application;
//   - every hour the vault is locked for a minute and unlocked with the PIN;
//   - every 10 minutes a sheet (settings, mixnet, identity, add contact,
//     onboarding, verification in turn) is opened for 30 s and closed.
//
// Time moves in one-second steps. After each step the Qt events are processed and
// the window renders a frame, so list delegates and pages are really created and
// destroyed. Animations run on the same virtual time: a driver installed here
// advances them with the manual clock, so a sheet's slide takes 300 virtual
// milliseconds and no real ones.
//
// Every simulated hour one CSV line goes to stdout:
//
//   hour,rss_kb,rss_trimmed_kb,qobjects,items,chat_delegates,message_delegates,
//   messages,scheduled_tasks
//
// rss_kb is VmRSS as it is; rss_trimmed_kb is VmRSS right after malloc_trim(0) has
// handed the allocator's free pages back. qobjects counts every QObject alive in
// the process (the constructor and destructor hooks Qt keeps for debugging tools);
// items the Qt Quick items of the window's visual tree; the delegates are the rows
// the inbox list and the open conversation's message list hold; messages the
// messages in the state object; scheduled_tasks the callbacks waiting on the clock.
//
//   halvorn_soak [HOURS [SAMPLE_EVERY_SECONDS]]      (default 24 hours, hourly)
//
// With HALVORN_SOAK_CLASSES=1 each sample also names the most numerous classes of
// live QObjects on stderr: where to look when the count grows.
#include <QtQml/qqmlextensionplugin.h>
#include <malloc.h>

#include <QAbstractAnimation>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../proc_status.h"
#include "app/app_setup.h"
#include "app/messenger_bridge.h"
#include "state/headless_messenger.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

// Qt's table of hooks for debugging tools: slots 3 and 4 are called from every
// QObject's constructor and destructor. Stable across Qt 5 and 6.
extern Q_CORE_EXPORT quintptr qtHookData[];

namespace {

constexpr std::size_t addObjectHook = 3;
constexpr std::size_t removeObjectHook = 4;
std::atomic<long> liveObjects{0};
// With HALVORN_SOAK_CLASSES set, every live object is kept too, so that each sample
// can name the classes that grow (on stderr).
bool trackObjects = false;
std::mutex trackedMutex;
std::unordered_set<QObject*> tracked;

void countAdded(QObject* object) {
    liveObjects.fetch_add(1, std::memory_order_relaxed);
    if (trackObjects) {
        const std::lock_guard lock(trackedMutex);
        tracked.insert(object);
    }
}
void countRemoved(QObject* object) {
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
    if (trackObjects) {
        const std::lock_guard lock(trackedMutex);
        tracked.erase(object);
    }
}

// The most numerous classes among the live objects, on one line of stderr.
void printClasses(double hour) {
    std::map<std::string, long> byClass;
    {
        const std::lock_guard lock(trackedMutex);
        for (QObject* object : tracked) ++byClass[object->metaObject()->className()];
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, count] : byClass) sorted.emplace_back(count, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(stderr, "%g:", hour);
    for (std::size_t i = 0; i < sorted.size() && i < 12; ++i)
        std::fprintf(stderr, " %s=%ld", sorted[i].second.c_str(), sorted[i].first);
    std::fprintf(stderr, "\n");
}

// Animations on the manual clock: Qt asks the installed driver for the time and
// moves every running animation when the driver advances.
class VirtualAnimationDriver final : public QAnimationDriver {
  public:
    explicit VirtualAnimationDriver(const halvorn::ManualScheduler& clock) : clock_(clock) {}
    qint64 elapsed() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   clock_.now().time_since_epoch())
            .count();
    }

  private:
    const halvorn::ManualScheduler& clock_;
};

struct TreeCounts {
    long items = 0;
    long chatDelegates = 0;
    long messageDelegates = 0;
};

void countTree(QQuickItem* item, TreeCounts& counts) {
    ++counts.items;
    const QString name = item->objectName();
    if (name == u"chatList" || name == u"messageList") {
        if (auto* content = item->property("contentItem").value<QQuickItem*>()) {
            const long rows = static_cast<long>(content->childItems().size());
            (name == u"chatList" ? counts.chatDelegates : counts.messageDelegates) += rows;
        }
    }
    for (QQuickItem* child : item->childItems()) countTree(child, counts);
}

// The newest view-once message of a conversation that is still closed.
std::optional<halvorn::Uuid> closedViewOnce(const halvorn::MessengerViewModel& model,
                                            std::string_view chatId) {
    const halvorn::ChatThread* chat = model.findThread(chatId);
    if (chat == nullptr) return std::nullopt;
    for (auto message = chat->messages.rbegin(); message != chat->messages.rend(); ++message)
        if (message->isViewOnce && !message->isRevealed) return message->id;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    trackObjects = !qEnvironmentVariableIsEmpty("HALVORN_SOAK_CLASSES");
    qtHookData[addObjectHook] = reinterpret_cast<quintptr>(&countAdded);
    qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&countRemoved);

    const long hours = argc > 1 ? std::atol(argv[1]) : 24;
    // Sampling more often than hourly, for looking closer at a curve (the first
    // column is then still in hours, as a decimal).
    const long sampleEvery = argc > 2 ? std::atol(argv[2]) : 3600;
    if (hours < 1 || sampleEvery < 1) {
        std::fprintf(stderr, "usage: halvorn_soak [HOURS [SAMPLE_EVERY_SECONDS]]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::temp().filePath(QStringLiteral("halvorn-soak-runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }

    halvorn::app::configureQuickDefaults();
    halvorn::app::chooseRenderer();
    QGuiApplication application(argc, argv);
    halvorn::app::registerFonts();

    halvorn::HeadlessMessenger headless;
    auto& clock = headless.scheduler;
    auto& model = *headless.model;
    VirtualAnimationDriver animations(clock);
    animations.install();
    int status = EXIT_SUCCESS;
    {
        halvorn::app::MessengerBridge bridge(headless.model);
        QQmlApplicationEngine engine;
        halvorn::app::prepareEngine(engine);
        engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&bridge)}});
        engine.load(QUrl(QString::fromLatin1(halvorn::app::mainQmlUrl)));
        if (engine.rootObjects().isEmpty()) return EXIT_FAILURE;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        if (!window) return EXIT_FAILURE;

        // One frame, as the window's own update request would draw it.
        const auto render = [window] {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window, &request);
        };
        TreeCounts tree;
        const auto sample = [&](double hour) {
            tree = {};
            countTree(window->contentItem(), tree);
            long messages = 0;
            for (const halvorn::ChatThread& chat : model.chats())
                messages += static_cast<long>(chat.messages.size());
            const long rss = statusField("VmRSS");
            malloc_trim(0);
            const long trimmed = statusField("VmRSS");
            std::printf("%g,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%zu\n", hour, rss, trimmed,
                        liveObjects.load(), tree.items, tree.chatDelegates, tree.messageDelegates,
                        messages, clock.pendingCount());
            std::fflush(stdout);
            if (trackObjects) printClasses(hour);
        };

        // The two conversations of the day, their messages expiring after five
        // minutes and after an hour.
        constexpr std::array<const char*, 2> conversations{"chat-elena", "chat-kaito"};
        bridge.updateTimer(QStringLiteral("5m"), QString::fromLatin1(conversations[0]));
        bridge.updateTimer(QStringLiteral("1h"), QString::fromLatin1(conversations[1]));
        // Sheets shown in turn, each by its own flag.
        constexpr std::array<void (halvorn::app::MessengerBridge::*)(bool), 5> sheetFlags{
            &halvorn::app::MessengerBridge::setShowSettingsSheet,
            &halvorn::app::MessengerBridge::setShowMixnetSheet,
            &halvorn::app::MessengerBridge::setShowMyIDSheet,
            &halvorn::app::MessengerBridge::setShowAddContactSheet,
            &halvorn::app::MessengerBridge::setShowOnboardingSheet,
        };
        constexpr std::size_t sheetKinds = sheetFlags.size() + 1;  // and the verification sheet

        // What the user does in the second that ends at t.
        std::size_t sent = 0;
        std::size_t sheetsShown = 0;
        std::optional<std::string> viewOncePending;  // its conversation
        const auto act = [&](long t) {
            const long inHour = t % 3600;
            if (t % 30 == 0) {
                const QString chatId = QString::fromLatin1(conversations[sent % 2]);
                bridge.popConversation();  // nothing while none is open
                bridge.pushConversation(chatId);
                const bool viewOnce = sent % 40 == 39;
                if (viewOnce) bridge.setViewOnceComposerEnabled(true);
                bridge.sendMessage(
                    QStringLiteral("Soak message %1, a line of ordinary length.").arg(sent),
                    chatId);
                if (viewOnce) viewOncePending = chatId.toStdString();
                ++sent;
            } else if (t % 30 == 15 && viewOncePending) {
                if (auto id = closedViewOnce(model, *viewOncePending))
                    model.revealViewOnceMessage(*id, *viewOncePending);
                viewOncePending.reset();
            }
            if (t % 600 == 300 || t % 600 == 330) {
                const bool open = t % 600 == 300;
                const std::size_t kind = sheetsShown % sheetKinds;
                if (kind < sheetFlags.size())
                    (bridge.*sheetFlags[kind])(open);
                else
                    bridge.setVerifySheetChatID(open ? QString::fromLatin1(conversations[1])
                                                     : QString());
                if (!open) ++sheetsShown;
            }
            if (inHour == 1800) bridge.setIsLocked(true);
            if (inHour == 1860 && !bridge.unlockWithPIN(QStringLiteral("5173"))) {
                std::fprintf(stderr, "the PIN did not unlock the vault\n");
                status = EXIT_FAILURE;
            }
        };

        // One simulated second per turn of the application's own event loop, so
        // that what the screens leave for later (zero-interval timers, objects
        // deleted later, queued calls) runs between the seconds as it does in the
        // application.
        std::printf(
            "hour,rss_kb,rss_trimmed_kb,qobjects,items,chat_delegates,message_delegates,"
            "messages,scheduled_tasks\n");
        const long seconds = hours * 3600;
        long t = 0;
        QTimer seconder;
        seconder.setInterval(0);
        QObject::connect(&seconder, &QTimer::timeout, [&] {
            if (t > 0) act(t);
            clock.advance(1.0);
            animations.advance();
            render();
            if (t % sampleEvery == 0) sample(static_cast<double>(t) / 3600);
            if (++t > seconds) {
                seconder.stop();
                QCoreApplication::quit();
            }
        });
        seconder.start();
        QCoreApplication::exec();
        // The last sample falls as a conversation page opens: both lists hold rows
        // then, unless they were not found under their names and every delegate
        // count of the run means nothing.
        if (tree.chatDelegates == 0 || tree.messageDelegates == 0) {
            std::fprintf(stderr,
                         "the inbox list (chatList) or the message list (messageList) "
                         "was not found: the delegate counts are meaningless\n");
            status = EXIT_FAILURE;
        }
    }
    animations.uninstall();
    return status;
}
