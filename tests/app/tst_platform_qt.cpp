// The desktop services: the scheduler on the event loop, the clipboard's marking and
// expiry (on a manual clock), and the fprintd client against a fake daemon on a
// private bus.
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/manual_scheduler.h"
#include "platform/qt/fprintd_biometric_service.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_scheduler.h"
#include "private_session_bus.h"

using namespace std::chrono_literals;
using halvorn::ClipboardItemOptions;
using halvorn::FprintdBiometricService;
using halvorn::ManualScheduler;
using halvorn::QtClipboard;
using halvorn::QtScheduler;

// ---- a fake fprintd ---------------------------------------------------------------

struct FakeFprintState {
    bool hasDevice = true;
    QStringList enrolled{QStringLiteral("right-index-finger")};
    // Makes Claim answer with an AlreadyInUse error, as when another program holds the reader.
    bool claimFails = false;
    // What VerifyStart answers with, in order; empty: the reader waits forever.
    std::vector<std::pair<QString, bool>> verifyResults;
    // The device's methods in the order they arrived, so that a test can check the order as well
    // as the presence. The manager's calls are not recorded.
    QStringList calls;
};

// Answers under the interface named in Q_CLASSINFO, where the exported slots become D-Bus methods.
// What it answers comes from the shared state; the user name passed to it is ignored.
class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")

  public:
    // The state is held by reference and must outlive the device. The connection is a handle: a
    // copy sends over the same connection, so the signals come from the one that owns the service
    // name.
    FakeFprintDevice(FakeFprintState& state, QDBusConnection bus)
        : state_(state), bus_(std::move(bus)) {}

  public slots:
    QStringList ListEnrolledFingers(const QString&) {
        state_.calls << QStringLiteral("ListEnrolledFingers");
        // sendErrorReply() also marks the call as answered, so the value the slot still has to
        // return is not sent as a second reply.
        if (state_.enrolled.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("none"));
        return state_.enrolled;
    }
    void Claim(const QString&) {
        state_.calls << QStringLiteral("Claim");
        if (state_.claimFails)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
                           QStringLiteral("busy"));
    }
    void Release() { state_.calls << QStringLiteral("Release"); }
    void VerifyStop() { state_.calls << QStringLiteral("VerifyStop"); }
    // Returns at once and reports the results later as signals 5 ms apart, in list order: a retry
    // followed by a match arrives at about 5 and 10 ms. With an empty list no signal ever comes.
    void VerifyStart(const QString&) {
        state_.calls << QStringLiteral("VerifyStart");
        int delay = 5;
        for (const auto& [result, done] : state_.verifyResults) {
            // The result is copied into the lambda, which runs after this loop has ended. Passing
            // the device as context drops the timers still waiting when it is destroyed.
            QTimer::singleShot(delay, this, [this, result = result, done = done] {
                // The path must be the one GetDefaultDevice() returns and startDaemon() registers,
                // because D-Bus clients match signals by path and interface.
                auto signal =
                    QDBusMessage::createSignal(QStringLiteral("/net/reactivated/Fprint/Device/0"),
                                               QStringLiteral("net.reactivated.Fprint.Device"),
                                               QStringLiteral("VerifyStatus"));
                signal << result << done;
                bus_.send(signal);
            });
            delay += 5;
        }
    }

  private:
    FakeFprintState& state_;
    QDBusConnection bus_;
};

class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

  public:
    explicit FakeFprintManager(FakeFprintState& state) : state_(state) {}

  public slots:
    // Without a device the error has already been sent, and the path returned below goes nowhere.
    QDBusObjectPath GetDefaultDevice() {
        if (!state_.hasDevice)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("none"));
        return QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0"));
    }

  private:
    FakeFprintState& state_;
};

// ---- the tests -----------------------------------------------------------------------

class PlatformQtTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void schedulerRunsInTimeOrderAndTiesInSchedulingOrder();
    void schedulerCancelAndDropPendingDestroyUnrun();
    void schedulerNeverRunsACallbackInsideRunAfter();

    void clipboardMarksItemsAsSecret();
    void clipboardClearsOnlyItsOwnTextWhenTheLifetimeEnds_data();
    void clipboardClearsOnlyItsOwnTextWhenTheLifetimeEnds();
    void clipboardRemovesOurItemOrEverythingOnRequest_data();
    void clipboardRemovesOurItemOrEverythingOnRequest();

    void fprintdAvailability_data();
    void fprintdAvailability();
    void fprintdVerification_data();
    void fprintdVerification();
    void fprintdCancelAndTimeoutAnswerFalseAndReleaseTheReader();

  private:
    struct Daemon;
    std::unique_ptr<Daemon> startDaemon(const FakeFprintState& state);
    // Runs one prompt to its end; the reply, if any arrived.
    static std::optional<bool> prompt(FprintdBiometricService& service,
                                      std::chrono::milliseconds wait = 3s);

    PrivateSessionBus bus_;
    int connectionCounter_ = 0;
};

// One fake service on the bus. Members are destroyed in reverse order, so the manager and the
// device go before the state they refer to.
struct PlatformQtTest::Daemon {
    FakeFprintState state;
    // A handle without a connection, because the type has no default constructor; startDaemon()
    // replaces it.
    QDBusConnection connection{QString()};
    std::unique_ptr<FakeFprintManager> manager;
    std::unique_ptr<FakeFprintDevice> device;
    QString name;

    // The name is given up explicitly, because the connection stays open as long as any handle to
    // it exists, and the next fake has to register the same name on the same bus.
    ~Daemon() {
        connection.unregisterService(QStringLiteral("net.reactivated.Fprint"));
        QDBusConnection::disconnectFromBus(name);
    }
};

void PlatformQtTest::initTestCase() {
    // Skipping here skips every test of the class, those for the scheduler and the clipboard too.
    // A daemon that starts but prints no address is a failure instead.
    if (!bus_.start()) QSKIP("dbus-daemon is not available");
    QVERIFY(!bus_.address().isEmpty());
}

void PlatformQtTest::cleanupTestCase() {
    bus_.stop();
}

// ---- scheduler ----

void PlatformQtTest::schedulerRunsInTimeOrderAndTiesInSchedulingOrder() {
    QtScheduler scheduler;
    QStringList order;
    std::vector<bool> early;
    auto at = [&](std::chrono::milliseconds delay, QString name) {
        // Read before runAfter() looks at the clock, so this time cannot be later than the
        // scheduler's own, and time passing between the two lines cannot make a punctual callback
        // look early.
        const auto due = scheduler.now() + delay;
        // The name and the due time are copied, since the callback runs long after this helper has
        // returned.
        scheduler.runAfter(delay, [&, due, name] {
            order << name;
            early.push_back(scheduler.now() < due);
        });
    };
    at(30ms, QStringLiteral("late"));
    at(10ms, QStringLiteral("tie-1"));
    at(10ms, QStringLiteral("tie-2"));
    // A delay below zero is already due, so this one runs first although it is scheduled last.
    at(-5ms, QStringLiteral("negative"));
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 2000);
    QCOMPARE(order, (QStringList{"negative", "tie-1", "tie-2", "late"}));
    for (bool wasEarly : early) QVERIFY2(!wasEarly, "a callback ran before its due time");
}

// Each callback holds a shared pointer that the test then lets go of. The weak pointer therefore
// expires exactly when the scheduler destroys the callback, which shows that nothing captured
// lingers until the due time.
void PlatformQtTest::schedulerCancelAndDropPendingDestroyUnrun() {
    QtScheduler scheduler;
    bool cancelledRan = false;
    bool laterRan = false;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    const auto cancelled = scheduler.runAfter(5ms, [&, token] { cancelledRan = true; });
    token.reset();
    scheduler.runAfter(25ms, [&] { laterRan = true; });
    scheduler.cancel(cancelled);
    scheduler.cancel(cancelled);  // twice is harmless
    scheduler.cancel(9999);       // unknown too
    QVERIFY(watch.expired());     // the callback was destroyed at once
    // This callback is due 20 ms after the cancelled one, so once it has run, the cancelled one
    // would have run as well.
    QTRY_VERIFY_WITH_TIMEOUT(laterRan, 2000);
    QVERIFY(!cancelledRan);

    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    bool pendingRan = false;
    scheduler.runAfter(5ms, [&, held] { pendingRan = true; });
    held.reset();
    // Must destroy the callbacks at once, not merely keep them from running, and leave the
    // scheduler usable for the one scheduled below.
    scheduler.dropPending();
    QVERIFY(heldWatch.expired());
    QCOMPARE(scheduler.pendingCount(), std::size_t{0});
    // A callback due after the dropped one has run: the dropped one had its chance.
    bool sentinelRan = false;
    scheduler.runAfter(10ms, [&] { sentinelRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(sentinelRan, 2000);
    QVERIFY(!pendingRan);
}

// Even with no delay a callback has to wait for the event loop, so code after runAfter() can rely
// on finishing first. This holds inside a callback too: "inner" comes after "outer-end".
void PlatformQtTest::schedulerNeverRunsACallbackInsideRunAfter() {
    QtScheduler scheduler;
    QStringList order;
    scheduler.runAfter(0ms, [&] {
        order << QStringLiteral("outer");
        scheduler.runAfter(0ms, [&] { order << QStringLiteral("inner"); });
        order << QStringLiteral("outer-end");
    });
    // The event loop has not run since runAfter(), so nothing may have been recorded yet.
    QVERIFY(order.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 2000);
    QCOMPARE(order, (QStringList{"outer", "outer-end", "inner"}));
}

// ---- clipboard ----

void PlatformQtTest::clipboardMarksItemsAsSecret() {
    ManualScheduler scheduler;
    QtClipboard clipboard(scheduler);
    clipboard.setText("hvn1secret", {});
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), QStringLiteral("hvn1secret"));
    // The format KDE's clipboard manager looks for; the value "secret" asks it to keep the item
    // out of its history.
    QCOMPARE(mime->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    QCOMPARE(clipboard.text(), std::optional<std::string>("hvn1secret"));
    scheduler.advance(3600.0);
    QCOMPARE(clipboard.text(),
             std::optional<std::string>("hvn1secret"));  // no lifetime, no clearing
}

void PlatformQtTest::clipboardClearsOnlyItsOwnTextWhenTheLifetimeEnds_data() {
    QTest::addColumn<QString>("meanwhile");  // "", "other app", "our next copy"
    QTest::addColumn<QString>("expected");   // after the first item's lifetime
    QTest::newRow("still ours: cleared") << ""
                                         << "";
    QTest::newRow("another application copied since: kept") << "other app"
                                                            << "copied elsewhere";
    QTest::newRow("a newer copy of ours: kept until its own end") << "our next copy"
                                                                  << "second";
}

// On the manual clock the first copy is made at 0 s with a 30-second lifetime, and the other copy,
// if any, at 10 s. The clipboard is checked at 29.999 s, at 30 s and, for a second copy of ours,
// at 40 s.
void PlatformQtTest::clipboardClearsOnlyItsOwnTextWhenTheLifetimeEnds() {
    QFETCH(QString, meanwhile);
    QFETCH(QString, expected);
    ManualScheduler scheduler;
    QtClipboard clipboard(scheduler);
    ClipboardItemOptions options;
    options.expiresAfter = 30s;
    clipboard.setText("first", options);

    scheduler.advance(10.0);
    // Text set directly on Qt's clipboard bypasses QtClipboard and so plays the part of another
    // application.
    if (meanwhile == QLatin1String("other app"))
        QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    else if (meanwhile == QLatin1String("our next copy"))
        clipboard.setText("second", options);

    // 10 + 19.999 leaves one millisecond of the lifetime, so there must still be text whichever
    // row is running.
    scheduler.advance(19.999);
    QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
    scheduler.advance(0.001);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    // The second copy was made at 10 s and lives 30 s of its own, so it must outlast the first
    // one's end and go at 40 s.
    if (meanwhile == QLatin1String("our next copy")) {
        scheduler.advance(10.0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }
}

void PlatformQtTest::clipboardRemovesOurItemOrEverythingOnRequest_data() {
    QTest::addColumn<bool>("otherAppCopied");  // after our copy
    QTest::addColumn<bool>("everything");      // clear() rather than removeOurItem()
    QTest::addColumn<QString>("expected");
    QTest::newRow("our item: removed") << false << false << "";
    QTest::newRow("another application's: kept") << true << false << "copied elsewhere";
    QTest::newRow("clear, our item") << false << true << "";
    QTest::newRow("clear, another application's") << true << true << "";
}

// removeOurItem() may only take away text that QtClipboard itself put there, while clear() empties
// the clipboard whoever filled it.
void PlatformQtTest::clipboardRemovesOurItemOrEverythingOnRequest() {
    QFETCH(bool, otherAppCopied);
    QFETCH(bool, everything);
    QFETCH(QString, expected);
    ManualScheduler scheduler;
    QtClipboard clipboard(scheduler);
    ClipboardItemOptions options;
    options.expiresAfter = 30s;
    clipboard.setText("hvn1ours", options);
    if (otherAppCopied) QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));

    if (everything)
        clipboard.clear();
    else
        clipboard.removeOurItem();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    // The lifetime that was running ends without touching a later copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("later"));
    // Well past the 30 seconds of the first copy, so a clearing left over from it would have
    // struck by now.
    scheduler.advance(60.0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("later"));
}

// ---- fprintd ----

std::unique_ptr<PlatformQtTest::Daemon> PlatformQtTest::startDaemon(const FakeFprintState& state) {
    auto daemon = std::make_unique<Daemon>();
    // The fake works on its own copy, so tests must read the recorded calls from the returned
    // daemon, not from the state they passed in.
    daemon->state = state;
    // Qt keeps connections by name, and reusing a name would return the existing connection. The
    // counter is shared with the clients, so no number occurs twice.
    daemon->name = QStringLiteral("fake-fprintd-%1").arg(++connectionCounter_);
    daemon->connection = QDBusConnection::connectToBus(bus_.address(), daemon->name);
    daemon->manager = std::make_unique<FakeFprintManager>(daemon->state);
    // Needs the connection made above: the device keeps a copy of the handle, and a copy taken
    // earlier would not be connected.
    daemon->device = std::make_unique<FakeFprintDevice>(daemon->state, daemon->connection);
    daemon->connection.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"),
                                      daemon->manager.get(), QDBusConnection::ExportAllSlots);
    daemon->connection.registerObject(
        QStringLiteral("/net/reactivated/Fprint/Device/0"), daemon->device.get(),
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    // Comes last, so that a client that finds the service name also finds both objects behind it.
    daemon->connection.registerService(QStringLiteral("net.reactivated.Fprint"));
    return daemon;
}

std::optional<bool> PlatformQtTest::prompt(FprintdBiometricService& service,
                                           std::chrono::milliseconds wait) {
    // Stays empty when no reply comes within the wait, so a caller can tell silence from a
    // refusal.
    std::optional<bool> answer;
    service.evaluate("Unlock your Halvorn local ML-KEM-1024 vault", [&](bool approved) {
        // A second reply during the wait aborts the whole test program, because a prompt must be
        // answered exactly once.
        if (answer) qFatal("replied twice");
        answer = approved;
    });
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, static_cast<int>(wait.count()));
    return answer;
}

void PlatformQtTest::fprintdAvailability_data() {
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("enrolled");
    QTest::addColumn<bool>("available");
    QTest::newRow("no daemon") << false << false << false << false;
    QTest::newRow("daemon without a reader") << true << false << false << false;
    QTest::newRow("reader without an enrolled finger") << true << true << false << false;
    QTest::newRow("reader and an enrolled finger") << true << true << true << true;
}

void PlatformQtTest::fprintdAvailability() {
    QFETCH(bool, daemon);
    QFETCH(bool, device);
    QFETCH(bool, enrolled);
    QFETCH(bool, available);
    FakeFprintState state;
    state.hasDevice = device;
    if (!enrolled) state.enrolled.clear();
    // Without a daemon the service name has no owner on the bus, which is the case of a system
    // without fprintd.
    std::unique_ptr<Daemon> fake = daemon ? startDaemon(state) : nullptr;

    // The client has a connection of its own and meets the fake only over the bus. Both live in
    // this thread, so the fake answers only while the event loop runs, which the QTRY macros see
    // to.
    auto client = QDBusConnection::connectToBus(
        bus_.address(), QStringLiteral("client-%1").arg(++connectionCounter_));
    FprintdBiometricService service(client);
    // Before the first answer the service may say "not available" even when a reader is there, but
    // it must not promise one that is missing.
    QVERIFY(!service.isAvailable() || available);  // nothing known before the first answer
    QTRY_VERIFY_WITH_TIMEOUT(!service.probing(), 5000);
    QCOMPARE(service.isAvailable(), available);
    if (!available) {
        // Prompting anyway answers false, through the event loop.
        QCOMPARE(prompt(service), std::optional<bool>(false));
    }
}

void PlatformQtTest::fprintdVerification_data() {
    QTest::addColumn<bool>("claimFails");
    QTest::addColumn<QStringList>("results");  // "result:done"
    QTest::addColumn<bool>("approved");
    QTest::newRow("match") << false << QStringList{"verify-match:1"} << true;
    QTest::newRow("no match") << false << QStringList{"verify-no-match:1"} << false;
    // The first result is not final (done is 0), so the prompt has to stay open for the second.
    QTest::newRow("retry, then match")
        << false << QStringList{"verify-retry-scan:0", "verify-match:1"} << true;
    QTest::newRow("disconnected") << false << QStringList{"verify-disconnected:1"} << false;
    QTest::newRow("unknown error") << false << QStringList{"verify-unknown-error:1"} << false;
    QTest::newRow("reader busy") << true << QStringList{} << false;
}

void PlatformQtTest::fprintdVerification() {
    QFETCH(bool, claimFails);
    QFETCH(QStringList, results);
    QFETCH(bool, approved);
    FakeFprintState state;
    state.claimFails = claimFails;
    for (const QString& entry : results) {
        const auto parts = entry.split(QLatin1Char(':'));
        // "verify-retry-scan:0" becomes the result "verify-retry-scan" with done false.
        state.verifyResults.emplace_back(parts[0], parts[1] == QLatin1String("1"));
    }
    auto fake = startDaemon(state);
    auto client = QDBusConnection::connectToBus(
        bus_.address(), QStringLiteral("client-%1").arg(++connectionCounter_));
    FprintdBiometricService service(client);
    // Waits for the probe to find the reader, so that each row tests the verification and not a
    // missing device.
    QTRY_VERIFY_WITH_TIMEOUT(service.isAvailable(), 3000);

    QSignalSpy promptChanges(&service, &FprintdBiometricService::promptChanged);
    std::optional<bool> answer;
    QString reasonWhileWaiting;
    service.evaluate("Unlock your Halvorn local ML-KEM-1024 vault", [&](bool ok) { answer = ok; });
    // The prompt must show as soon as evaluate() returns, before the reader has answered over the
    // bus.
    QVERIFY(service.prompting());
    reasonWhileWaiting = service.reason();
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 3000);
    QCOMPARE(*answer, approved);
    QCOMPARE(reasonWhileWaiting, QStringLiteral("Unlock your Halvorn local ML-KEM-1024 vault"));
    QVERIFY(!service.prompting());
    // One change when the prompt opens and one when it ends; a retry in between must not add
    // another.
    QCOMPARE(promptChanges.size(), 2);
    // A refused claim leaves nothing to release. Otherwise the release may reach the fake after
    // the answer has been given, hence the wait.
    if (!claimFails)
        QTRY_VERIFY_WITH_TIMEOUT(fake->state.calls.contains(QStringLiteral("Release")), 2000);
}

void PlatformQtTest::fprintdCancelAndTimeoutAnswerFalseAndReleaseTheReader() {
    FakeFprintState waiting;  // no results: the reader waits
    // Both ways of ending a prompt must leave the reader alike. Each pass has a fake of its own,
    // so the recorded calls start empty.
    for (const bool viaTimeout : {false, true}) {
        auto fake = startDaemon(waiting);
        auto client = QDBusConnection::connectToBus(
            bus_.address(), QStringLiteral("client-%1").arg(++connectionCounter_));
        FprintdBiometricService service(client);
        // Short enough for the timeout to strike well within the 3-second wait for the answer.
        service.setTimeout(150ms);
        QTRY_VERIFY_WITH_TIMEOUT(service.isAvailable(), 3000);

        std::optional<bool> answer;
        service.evaluate("reason", [&](bool ok) { answer = ok; });
        // Cancelling only after verification has started makes sure there is something to stop and
        // a claim to release.
        QTRY_VERIFY_WITH_TIMEOUT(fake->state.calls.contains(QStringLiteral("VerifyStart")), 2000);
        if (!viaTimeout) service.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 3000);
        QCOMPARE(*answer, false);
        QTRY_VERIFY_WITH_TIMEOUT(fake->state.calls.contains(QStringLiteral("Release")), 2000);
        const auto stop = fake->state.calls.indexOf(QStringLiteral("VerifyStop"));
        // The verification has to be stopped before the reader is released. indexOf() gives -1 for
        // a call that never came, so the first half catches a missing VerifyStop, which would
        // otherwise pass as earlier than Release.
        QVERIFY(stop >= 0 && stop < fake->state.calls.indexOf(QStringLiteral("Release")));
    }
}

// Creates the GUI application object that the clipboard needs; the guiless variant would not
// provide one.
QTEST_MAIN(PlatformQtTest)
#include "tst_platform_qt.moc"
