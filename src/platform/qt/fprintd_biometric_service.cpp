/*
 * Talks to the fingerprint daemon with asynchronous calls and keeps two separate pieces of state,
 * one for probes and one for prompts. A probe asks for the default device, then for its enrolled
 * fingers, and caches the outcome for isAvailable() and evaluate(). A prompt goes from Claim to
 * VerifyStart to a final VerifyStatus. Once it is open, a result, an error, cancel() and the timer
 * all end it through finish(), which gives back a claimed reader, resets the state and answers the
 * caller.
 */
#include "platform/qt/fprintd_biometric_service.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <utility>

namespace halvorn {

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kVerifyStatus = QStringLiteral("VerifyStatus");
// The empty user name means the user the calling process runs as.
const QString kCurrentUser;
// Limits each D-Bus call to 10 seconds; the whole prompt has its own limit in timeoutTimer_.
constexpr int kCallTimeoutMs = 10'000;

QDBusMessage deviceCall(const QString& device, const QString& method) {
    return QDBusMessage::createMethodCall(kService, device, kDeviceInterface, method);
}

}  // namespace

FprintdBiometricService::FprintdBiometricService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    timeoutTimer_.setSingleShot(true);
    connect(&timeoutTimer_, &QTimer::timeout, this, [this] { finish(false); });
    probe();
}

FprintdBiometricService::~FprintdBiometricService() {
    // Give the reader back; a pending reply then has nobody to answer.
    if (prompting_) {
        reply_ = {};
        finish(false);
    }
}

// The service is both the watcher's parent and the connection's context, so no handler runs once
// it is destroyed. The watcher is still emitting its signal when the handler returns, hence
// deleteLater().
template <class Handler>
void FprintdBiometricService::watch(const QDBusPendingCall& call, Handler handler) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [handler = std::move(handler)](QDBusPendingCallWatcher* finished) {
                handler(*finished);
                finished->deleteLater();
            });
}

bool FprintdBiometricService::isAvailable() {
    // Read before probe(), which can change available_ on the spot when the bus is disconnected.
    const bool answer = available_;
    probe();
    return answer;
}

void FprintdBiometricService::probe() {
    if (probing_) return;
    if (!bus_.isConnected()) {
        finishProbe(false, {});
        return;
    }
    probing_ = true;
    auto call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                               QStringLiteral("GetDefaultDevice"));
    watch(bus_.asyncCall(call, kCallTimeoutMs), [this](QDBusPendingCallWatcher& done) {
        QDBusPendingReply<QDBusObjectPath> reply = done;
        if (reply.isError()) {
            finishProbe(false, {});
            return;
        }
        const QString device = reply.value().path();
        auto list = deviceCall(device, QStringLiteral("ListEnrolledFingers"));
        list << kCurrentUser;
        watch(bus_.asyncCall(list, kCallTimeoutMs),
              [this, device](QDBusPendingCallWatcher& listed) {
                  QDBusPendingReply<QStringList> fingers = listed;
                  const bool enrolled = !fingers.isError() && !fingers.value().isEmpty();
                  finishProbe(enrolled, enrolled ? device : QString());
              });
    });
}

void FprintdBiometricService::finishProbe(bool available, const QString& device) {
    probing_ = false;
    device_ = device;
    // The device is stored even when the answer stays the same, as the default reader may have
    // changed; the signal reports only the answer.
    if (available_ != available) {
        available_ = available;
        emit availabilityChanged(available);
    }
}

void FprintdBiometricService::evaluate(std::string_view reason, Reply reply) {
    // A request during an open prompt gets its own refusal and leaves the first prompt running.
    if (prompting_ || device_.isEmpty() || !bus_.isConnected()) {
        // The contract wants the answer through the event loop, never inside the call.
        QMetaObject::invokeMethod(
            this,
            [reply = std::move(reply)] {
                if (reply) reply(false);
            },
            Qt::QueuedConnection);
        return;
    }
    const quint64 session = ++session_;
    reply_ = std::move(reply);
    reason_ = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
    prompting_ = true;
    emit promptChanged();
    timeoutTimer_.start(timeout_);

    const QString device = device_;
    // Subscribing before Claim and VerifyStart go out keeps a quick result from being missed.
    if (bus_.connect(kService, device, kDeviceInterface, kVerifyStatus, this,
                     SLOT(onVerifyStatus(QString, bool))))
        listeningDevice_ = device;
    auto claim = deviceCall(device, QStringLiteral("Claim"));
    claim << kCurrentUser;
    watch(bus_.asyncCall(claim, kCallTimeoutMs),
          [this, session, device](QDBusPendingCallWatcher& done) {
              const bool claimed = !done.isError();
              if (session != session_ || !prompting_) {
                  // The prompt ended while the claim was on its way.
                  if (claimed) releaseDevice(device, false);
                  return;
              }
              if (!claimed) {
                  finish(false);
                  return;
              }
              claimedDevice_ = device;
              startVerification(session);
          });
}

void FprintdBiometricService::startVerification(quint64 session) {
    auto start = deviceCall(claimedDevice_, QStringLiteral("VerifyStart"));
    start << QStringLiteral("any");
    // Set before the reply arrives, so that an early status is accepted and a cancel in the
    // meantime still sends VerifyStop.
    verifying_ = true;
    watch(bus_.asyncCall(start, kCallTimeoutMs), [this, session](QDBusPendingCallWatcher& done) {
        if (session != session_ || !prompting_) return;
        if (done.isError()) {
            verifying_ = false;
            finish(false);
        }
    });
}

void FprintdBiometricService::onVerifyStatus(const QString& result, bool done) {
    if (!prompting_ || !verifying_) return;
    // Retry results (finger too short, not centred...) come with done = false: the
    // reader keeps waiting.
    if (!done) return;
    verifying_ = false;
    finish(result == QLatin1String("verify-match"));
}

void FprintdBiometricService::cancel() {
    if (prompting_) finish(false);
}

void FprintdBiometricService::finish(bool approved) {
    if (!prompting_) return;
    timeoutTimer_.stop();
    if (!listeningDevice_.isEmpty()) {
        bus_.disconnect(kService, listeningDevice_, kDeviceInterface, kVerifyStatus, this,
                        SLOT(onVerifyStatus(QString, bool)));
        listeningDevice_.clear();
    }
    if (!claimedDevice_.isEmpty()) releaseDevice(claimedDevice_, verifying_);
    claimedDevice_.clear();
    verifying_ = false;
    // Outdates replies still on their way: a prompt opened as session 1 ends by moving the counter
    // to 2, the next opens as 3, and a claim reply carrying 1 matches neither.
    ++session_;

    // All state is reset and the reply moved out before outside code runs, because a slot or the
    // reply itself may call evaluate() again, which needs prompting_ false and fills reply_ anew.
    prompting_ = false;
    reason_.clear();
    Reply reply = std::move(reply_);
    reply_ = {};
    emit promptChanged();
    if (reply) reply(approved);
}

// The lambda copies `device` because finish() passes claimedDevice_ by reference and clears it
// before the VerifyStop reply can arrive. Release follows that reply even if it is an error.
void FprintdBiometricService::releaseDevice(const QString& device, bool stopVerification) {
    // Stop, then release: fprintd refuses to release a device that is still verifying.
    auto release = [this, device] {
        bus_.asyncCall(deviceCall(device, QStringLiteral("Release")), kCallTimeoutMs);
    };
    if (!stopVerification) {
        release();
        return;
    }
    watch(bus_.asyncCall(deviceCall(device, QStringLiteral("VerifyStop")), kCallTimeoutMs),
          [release](QDBusPendingCallWatcher&) { release(); });
}

}  // namespace halvorn
