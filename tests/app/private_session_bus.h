// A D-Bus session bus of the test's own, for fakes of desktop services (fingerprint
// reader, file chooser portal) that must not meet the real ones.
#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

class PrivateSessionBus {
  public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { stop(); }

    // False when dbus-daemon cannot be started at all; otherwise address() is the bus's
    // address once the daemon has printed it, empty if it never did.
    bool start() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) return false;
        if (QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return true;
    }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }

    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};
