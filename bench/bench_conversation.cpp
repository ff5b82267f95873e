// The conversation screen over a history of 10,000 messages, rendered offscreen on the
// real state object and its manual clock:
//
//   BM_OpenConversation      creating the screen until its first frame is rendered
//   BM_DeliveryStatusUpdate  one delivery status change reaching the open screen: the
//                            state's own work, its notification, the list model's
//                            single-row update and the bubble's re-bound status line
//   BM_DeliveryStatusUpdateWithoutScreen  the same change with no screen open
//   BM_StatusUpdateFrame     the same change and the frame drawn after it (the whole
//                            window, rasterised by the software renderer)
//   BM_ClockTick             for scale: the once-a-second expiry sweep with the screen
//                            open (every countdown on screen follows the clock)
//   BM_ModelRowUpdate        the list model alone answering one message update
//
// The update benchmarks fail when the list is rebuilt: a model reset, or another
// bubble object for the updated row.
#include <benchmark/benchmark.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "app/app_setup.h"
#include "app/message_list_model.h"
#include "app/messenger_bridge.h"
#include "state/headless_messenger.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

namespace halvorn {
namespace {

constexpr std::size_t kMessages = 10'000;
constexpr const char* kChat = "chat-elena";

// A mixed history: both directions, replies, attachments, reactions, lifetimes,
// view-once placeholders and tombstones.
ChatMessage historyMessage(std::size_t i, Date now) {
    ChatMessage m;
    m.id = Uuid::random();
    m.isOutgoing = i % 3 != 0;
    m.senderName = m.isOutgoing ? "You" : "Elena Vance";
    m.text = "Message " + std::to_string(i) +
             ": the relay window moves to 06:00, cells padded to 16 KB as agreed.";
    m.timestamp = "09:14";
    m.statusText = "Delivered (PQ Ratchet #" + std::to_string(i) + ")";
    m.stage = DeliveryStage::delivered;
    if (m.isOutgoing)
        m.cryptoProofNote = "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \u2022 16 KB cell";
    if (i % 7 == 0)
        m.replyQuote =
            ReplyQuote{"Elena Vance", "Switched our session to 16 KB Stateless PQ-Sphinx cells."};
    if (i % 11 == 0) m.attachment = AttachmentSummary{Uuid::random(), "photo_clean.jpg", 42800, 3};
    if (i % 5 == 0) m.reactions = {{"\U0001F44D", 2}, {"\U0001F512", 1}};
    if (i % 2 == 0) m.expiresAt = now + std::chrono::hours(24);
    if (i % 13 == 0) m.isViewOnce = true;
    if (i % 17 == 0) {
        m.isDeletedForEveryone = true;
        m.text = "This message was deleted for everyone.";
        m.stage = DeliveryStage::system;
    }
    return m;
}

struct Rig : HeadlessMessenger {
    std::shared_ptr<MessengerViewModel>& viewModel = model;
    std::unique_ptr<app::MessengerBridge> bridge =
        std::make_unique<app::MessengerBridge>(viewModel);
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    QQuickWindow window;

    Rig() {
        app::prepareEngine(engine);
        component = std::make_unique<QQmlComponent>(
            &engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvorn/ChatDetailView.qml")));
        if (component->isError()) qFatal("%s", qPrintable(component->errorString()));
        auto chats = viewModel->chats();
        for (ChatThread& chat : chats) {
            if (chat.id != kChat) continue;
            chat.messages.clear();
            chat.messages.reserve(kMessages);
            for (std::size_t i = 0; i < kMessages; ++i)
                chat.messages.push_back(historyMessage(i, scheduler.wallNow()));
        }
        viewModel->setChats(std::move(chats));
        window.resize(430, 932);
        window.show();
        window.grabWindow();
    }
    ~Rig() {
        component.reset();
        bridge.reset();
        viewModel.reset();
    }

    // The screen, created and placed in the window (not yet drawn).
    std::unique_ptr<QQuickItem> open() {
        QObject* object = component->createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(bridge.get())},
             {QStringLiteral("chatId"), QString::fromLatin1(kChat)}},
            engine.rootContext());
        auto* page = qobject_cast<QQuickItem*>(object);
        if (!page) qFatal("the conversation screen did not load");
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(window.width(), window.height()));
        return std::unique_ptr<QQuickItem>(page);
    }

    // Seconds since the last tick of the once-a-second sweep (it started with the clock).
    double sincePreviousTick() const {
        return std::fmod(std::chrono::duration<double>(scheduler.now().time_since_epoch()).count(),
                         1.0);
    }
};

// Made on first use, dropped before the application object goes.
std::unique_ptr<Rig>& rigSlot() {
    static std::unique_ptr<Rig> slot;
    return slot;
}
Rig& rig() {
    if (!rigSlot()) rigSlot() = std::make_unique<Rig>();
    return *rigSlot();
}

double elapsedSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void dropDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_OpenConversation(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = r.open();
        // grabWindow polishes, lays out and renders one frame synchronously.
        const QImage frame = r.window.grabWindow();
        state.SetIterationTime(elapsedSeconds(start));
        benchmark::DoNotOptimize(frame.constBits());
        page.reset();
        dropDeferred();
    }
    state.counters["messages"] = static_cast<double>(kMessages);
}
BENCHMARK(BM_OpenConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

QQuickItem* delegateAt(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, row));
    return item;
}

// The open screen at the end of the history; each iteration sends a message (untimed)
// and times its first status change (0.36 s later, "Mixing Hop 2/5 ...") with `step`.
template <class Step>
void runStatusUpdates(benchmark::State& state, Step step) {
    Rig& r = rig();
    auto page = r.open();
    r.window.grabWindow();
    auto* model = page->findChild<app::MessageListModel*>();
    auto* list = page->findChild<QQuickItem*>(QStringLiteral("messageList"));
    if (!model || !list) {
        state.SkipWithError("the screen has no message list");
        return;
    }
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    for (auto _ : state) {
        // Sent just after a tick, so that no tick falls into the timed change.
        r.scheduler.advance(1.05 - r.sincePreviousTick());
        r.bridge->sendMessage(QStringLiteral("Status check"), QString::fromLatin1(kChat));
        // The new row eases the list to the end in real time: let it land, so the
        // bubble being updated is on screen.
        QCoreApplication::processEvents();
        while (list->property("scrolling").toBool())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        r.window.grabWindow();
        const int row = model->count() - 1;
        QQuickItem* before = delegateAt(list, row);

        state.SetIterationTime(step(r));

        if (before == nullptr || delegateAt(list, row) != before)
            state.SkipWithError("the bubble was rebuilt");
        r.scheduler.advance(3.5);  // the rest of the delivery and the answer
        QCoreApplication::processEvents();
    }
    if (resets != 0) state.SkipWithError("the list was reset");
    state.counters["rows"] = static_cast<double>(model->count());
    page.reset();
    dropDeferred();
}

void BM_DeliveryStatusUpdate(benchmark::State& state) {
    runStatusUpdates(state, [](Rig& r) {
        const auto start = std::chrono::steady_clock::now();
        r.scheduler.advance(0.36);
        return elapsedSeconds(start);
    });
}
BENCHMARK(BM_DeliveryStatusUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

// The same change with no screen open: the state object's own share.
void BM_DeliveryStatusUpdateWithoutScreen(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.scheduler.advance(1.05 - r.sincePreviousTick());
        r.bridge->sendMessage(QStringLiteral("Status check"), QString::fromLatin1(kChat));
        const auto start = std::chrono::steady_clock::now();
        r.scheduler.advance(0.36);
        state.SetIterationTime(elapsedSeconds(start));
        r.scheduler.advance(3.5);
    }
}
BENCHMARK(BM_DeliveryStatusUpdateWithoutScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(60);

void BM_StatusUpdateFrame(benchmark::State& state) {
    runStatusUpdates(state, [](Rig& r) {
        const auto start = std::chrono::steady_clock::now();
        r.scheduler.advance(0.36);
        const QImage frame = r.window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        return elapsedSeconds(start);
    });
}
BENCHMARK(BM_StatusUpdateFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ClockTick(benchmark::State& state) {
    Rig& r = rig();
    auto page = r.open();
    if (auto* list = page->findChild<QQuickItem*>(QStringLiteral("messageList")))
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
    r.window.grabWindow();
    for (auto _ : state) {
        double wait = 0.9 - r.sincePreviousTick();  // to just before the next tick
        if (wait <= 0) wait += 1.0;
        r.scheduler.advance(wait);
        const auto start = std::chrono::steady_clock::now();
        r.scheduler.advance(0.2);
        state.SetIterationTime(elapsedSeconds(start));
    }
    page.reset();
    dropDeferred();
}
BENCHMARK(BM_ClockTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_ModelRowUpdate(benchmark::State& state) {
    Rig& r = rig();
    app::MessageListModel model(r.viewModel, QString::fromLatin1(kChat));
    int resets = 0;
    int updates = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&updates] { ++updates; });
    const Uuid last = r.viewModel->thread(kChat)->messages.back().id;
    for (auto _ : state) r.viewModel->addReaction("\U0001F440", last, kChat);
    if (resets != 0 || updates != static_cast<int>(state.iterations()))
        state.SkipWithError("not one row update per change");
}
BENCHMARK(BM_ModelRowUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halvorn

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    halvorn::app::configureQuickDefaults();
    QGuiApplication application(argc, argv);
    halvorn::app::registerFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    halvorn::rigSlot().reset();
    return 0;
}
