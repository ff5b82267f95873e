// Biometric unlock through fprintd on the system D-Bus (net.reactivated.Fprint).
//
// Availability needs a reachable daemon, a default device and at least one enrolled
// finger of the current user. isAvailable() must answer at once, but asking fprintd
// is a D-Bus round trip, so the answer comes from the last probe: one starts on
// construction and each isAvailable() starts another for the next time. Nothing here
// ever waits for the bus; every call goes out asynchronously and its reply arrives
// through the event loop.
//
// A prompt claims the device, starts a verification of any enrolled finger and waits
// for the daemon's final VerifyStatus. Only "verify-match" approves; a no-match,
// any error, a cancel from the interface or the timeout all answer false. While the
// reader waits, `prompting` is true and `reason` holds the caller's text, so the
// interface can show it with a way to cancel.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string_view>

#include "platform/biometrics.h"

class QDBusPendingCall;

namespace halvorn {

class FprintdBiometricService final : public QObject, public BiometricService {
    Q_OBJECT
    Q_PROPERTY(bool prompting READ prompting NOTIFY promptChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY promptChanged)

  public:
    static constexpr std::chrono::seconds defaultTimeout{30};

    explicit FprintdBiometricService(QDBusConnection bus = QDBusConnection::systemBus(),
                                     QObject* parent = nullptr);
    ~FprintdBiometricService() override;

    bool isAvailable() override;
    void evaluate(std::string_view reason, Reply reply) override;

    bool prompting() const { return prompting_; }
    // A probe of the daemon is on its way.
    bool probing() const { return probing_; }
    QString reason() const { return reason_; }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Ends the open prompt with a refusal.
    Q_INVOKABLE void cancel();

  signals:
    void promptChanged();
    // A probe finished (for whoever waits on the cached answer).
    void availabilityChanged(bool available);

  private slots:
    void onVerifyStatus(const QString& result, bool done);

  private:
    void probe();
    void finishProbe(bool available, const QString& device);
    void startVerification(quint64 session);
    void finish(bool approved);
    void releaseDevice(const QString& device, bool stopVerification);
    template <class Handler>
    void watch(const QDBusPendingCall& call, Handler handler);

    QDBusConnection bus_;
    bool available_ = false;
    bool probing_ = false;
    QString device_;

    bool prompting_ = false;
    QString reason_;
    Reply reply_;
    quint64 session_ = 0;  // counts prompts, so late replies of an ended one are recognised
    QString claimedDevice_;
    bool verifying_ = false;
    QString listeningDevice_;
    QTimer timeoutTimer_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
};

}  // namespace halvorn
