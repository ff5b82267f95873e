// The conversation screen with 10,000 messages, rendered offscreen on the real state
// object and its manual clock:
//
//   BM_OpenConversation        from creating the screen to its first rendered frame
//   BM_DeliveryStatusUpdate    one delivery status change reaching the open screen:
//                              the state's notification, the list model's single-row
//                              update and the bubble's re-bound texts (no frame)
//   BM_StatusUpdateFrame       the frame drawn after such a change (for scale: the
//                              whole window, rasterised by the software renderer)
//   BM_ModelRowUpdate          the list model alone answering one message update
//
// Each update benchmark checks that the list is never rebuilt: no model reset, and
// the bubble on screen stays the same object.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <map>
#include <functional>
#include <cmath>
#include <memory>
#include <string>

#include "app/app_setup.h"
#include "app/message_list_model.h"
#include "app/messenger_bridge.h"
#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/manual_scheduler.h"
#include "state/messenger_view_model.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

namespace halvorn {
namespace {

constexpr std::size_t kMessages = 10'000;
constexpr const char* kChat = "chat-elena";

// A mixed history: both directions, some replies, attachments, reactions,
// lifetimes, view-once placeholders and tombstones.
ChatMessage historyMessage(std::size_t i, Date now) {
    ChatMessage m;
    m.id = Uuid::random();
    m.isOutgoing = i % 3 != 0;
    m.senderName = m.isOutgoing ? "You" : "Elena Vance";
    m.text = "Message " + std::to_string(i) + ": the relay window moves to 06:00, cells padded to 16 KB as agreed.";
    m.timestamp = "09:14";
    m.statusText = "Delivered (PQ Ratchet #" + std::to_string(i) + ")";
    m.stage = DeliveryStage::delivered;
    if (m.isOutgoing) m.cryptoProofNote = "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \u2022 16 KB cell";
    if (i % 7 == 0) m.replyQuote = ReplyQuote{"Elena Vance", "Switched our session to 16 KB Stateless PQ-Sphinx cells."};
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

struct Rig {
    ManualScheduler scheduler;
    InMemoryClipboard clipboard{scheduler};
    StandInBiometricService biometrics;
    std::shared_ptr<MessengerViewModel> viewModel = MessengerViewModel::create(scheduler, clipboard, biometrics);
    std::unique_ptr<app::MessengerBridge> bridge = std::make_unique<app::MessengerBridge>(viewModel);
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    QQuickWindow window;

    Rig() {
        app::prepareEngine(engine);
        component = std::make_unique<QQmlComponent>(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvorn/ChatDetailView.qml")));
        if (component->isError()) qFatal("%s", qPrintable(component->errorString()));
        auto chats = viewModel->chats();
        for (ChatThread& chat : chats) {
            if (chat.id != kChat) continue;
            chat.messages.clear();
            chat.messages.reserve(kMessages);
            for (std::size_t i = 0; i < kMessages; ++i) chat.messages.push_back(historyMessage(i, scheduler.wallNow()));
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
            {{QStringLiteral("viewModel"), QVariant::fromValue(bridge.get())}, {QStringLiteral("chatId"), QString::fromLatin1(kChat)}},
            engine.rootContext());
        auto* page = qobject_cast<QQuickItem*>(object);
        if (!page) qFatal("the conversation screen did not load");
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(window.width(), window.height()));
        return std::unique_ptr<QQuickItem>(page);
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

__attribute__((noinline)) void timedAdvance(ManualScheduler& s, double seconds) { s.advance(seconds); }

double elapsedSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["messages"] = static_cast<double>(kMessages);
}
BENCHMARK(BM_OpenConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// An open screen with a delivery under way; `step` runs one status change.
template <class Step>
void runStatusUpdates(benchmark::State& state, Step step) {
    Rig& r = rig();
    auto page = r.open();
    r.window.grabWindow();
    auto* model = page->findChild<app::MessageListModel*>();
    if (!model) {
        state.SkipWithError("no message list model");
        return;
    }
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const auto list = page->findChild<QQuickItem*>(QStringLiteral("messageList"));

    std::map<std::string, int> diag;
    int it = 0;
    for (auto _ : state) {
        r.bridge->sendMessage(QStringLiteral("Status check"), QString::fromLatin1(kChat));
        // The new row brings the list to the end (eased, in real time): let it land,
        // so the bubble being updated is on screen.
        QCoreApplication::processEvents();
        while (list->property("scrolling").toBool()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (getenv("PROBE_TOP")) { QMetaObject::invokeMethod(list, "positionViewAtBeginning"); }
        r.window.grabWindow();
        QQuickItem* before = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, before), Q_ARG(int, model->count() - 1));
        if (++it == 20) {
            std::function<void(QQuickItem*)> hook = [&](QQuickItem* item) {
                if (item->metaObject()->indexOfSignal("textChanged()") >= 0 || item->metaObject()->indexOfSignal("textChanged(QString)") >= 0) {
                    const std::string key = std::string(item->metaObject()->className()) + "/" + item->objectName().toStdString();
                    auto* counter = new QObject(item);
                    QObject::connect(item, &QQuickItem::objectNameChanged, counter, [] {});
                    int idx = item->metaObject()->indexOfSignal("textChanged()");
                    if (idx < 0) idx = item->metaObject()->indexOfSignal("textChanged(QString)");
                    QMetaObject::Connection c = QObject::connect(item, item->metaObject()->method(idx), counter, counter->metaObject()->method(counter->metaObject()->indexOfSlot("deleteLater()")));
                    (void)c;
                    QObject::connect(counter, &QObject::destroyed, [&diag, key] { diag[key]++; });
                }
                for (QQuickItem* child : item->childItems()) hook(child);
            };
            hook(page.get());
        }
        state.SetIterationTime(step(r));
        if (it == 20) { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); for (auto& [k, v] : diag) fprintf(stderr, "DIAG %s %d\n", k.c_str(), v); }
        QQuickItem* after = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, after), Q_ARG(int, model->count() - 1));
        if (before == nullptr || before != after) state.SkipWithError("the bubble was rebuilt");
        r.scheduler.advance(3.5);  // the rest of the delivery and the answer
        QCoreApplication::processEvents();
    }
    if (resets != 0) state.SkipWithError("the list was reset");
    state.counters["rows"] = static_cast<double>(model->count());
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DeliveryStatusUpdate(benchmark::State& state) {
    runStatusUpdates(state, [](Rig& r) {
        const double phase = std::fmod(std::chrono::duration<double>(r.scheduler.now().time_since_epoch()).count(), 1.0);
        const auto start = std::chrono::steady_clock::now();
        timedAdvance(r.scheduler, 0.36);  // "Mixing Hop 2/5 (16 KB PQ-Sphinx)..."
        const double t = elapsedSeconds(start);
        fprintf(stderr, "%s%.0f\n", phase + 0.36 >= 1.0 ? "T" : "-", t * 1e6);
        return t;
    });
}
BENCHMARK(BM_DeliveryStatusUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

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


void BM_ProbeNoScreen(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.bridge->sendMessage(QStringLiteral("Status check"), QString::fromLatin1(kChat));
        QCoreApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        r.scheduler.advance(0.36);
        state.SetIterationTime(elapsedSeconds(start));
        r.scheduler.advance(3.5);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ProbeNoScreen)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);


void BM_ProbeReactOnScreen(benchmark::State& state) {
    Rig& r = rig();
    auto page = r.open();
    r.window.grabWindow();
    const auto list = page->findChild<QQuickItem*>(QStringLiteral("messageList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    r.window.grabWindow();
    const auto chat = r.viewModel->thread(kChat);
    const Uuid last = chat->messages.back().id;
    for (auto _ : state) r.viewModel->addReaction("\U0001F440", last, kChat);
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ProbeReactOnScreen)->Unit(benchmark::kMicrosecond);


void BM_ProbeRowChanged(benchmark::State& state) {
    Rig& r = rig();
    auto page = r.open();
    r.window.grabWindow();
    const auto list = page->findChild<QQuickItem*>(QStringLiteral("messageList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    r.window.grabWindow();
    auto* model = page->findChild<app::MessageListModel*>();
    const QModelIndex at = model->index(model->count() - 1 - state.range(0));
    for (auto _ : state) emit model->dataChanged(at, at);
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ProbeRowChanged)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);


void BM_ProbeTextChange(benchmark::State& state) {
    Rig& r = rig();
    QQmlComponent c(&r.engine);
    c.setData(state.range(0) == 0 ? "import QtQuick\nText { font.pixelSize: 11; font.weight: Font.DemiBold }"
                                  : "import QtQuick\nText { font.pixelSize: 11; font.family: 'DejaVu Sans' }", QUrl());
    std::unique_ptr<QObject> text(c.create());
    qobject_cast<QQuickItem*>(text.get())->setParentItem(r.window.contentItem());
    int i = 0;
    for (auto _ : state) text->setProperty("text", (++i % 2) ? QStringLiteral("Mixing Hop 2/5 (16 KB PQ-Sphinx)...") : QStringLiteral("In Ephemeral Swarm (TTL 24h)"));
}
BENCHMARK(BM_ProbeTextChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ModelRowUpdate(benchmark::State& state) {
    Rig& r = rig();
    app::MessageListModel model(r.viewModel, QString::fromLatin1(kChat));
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const auto chat = r.viewModel->thread(kChat);
    const Uuid last = chat->messages.back().id;
    for (auto _ : state) r.viewModel->addReaction("\U0001F440", last, kChat);
    if (resets != 0) state.SkipWithError("the model was reset");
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
