// What the Qt Quick tests drive the real state object with: a manual clock, the
// in-memory clipboard and the stand-in biometric service.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "app/biometric_prompt.h"
#include "app/messenger_bridge.h"
#include "app/scene_phase_watcher.h"

namespace halvorn::app {

class TestHarness final : public QObject {
    Q_OBJECT

  public:
    explicit TestHarness(QObject* parent = nullptr);
    ~TestHarness() override;

    // A fresh state object on a new manual clock; later calls act on the newest.
    Q_INVOKABLE halvorn::app::MessengerBridge* createViewModel();
    // Moves the manual clock, running what falls due.
    Q_INVOKABLE void advance(double seconds);
    // "unavailable", "approve" or "deny".
    Q_INVOKABLE void setBiometricMode(const QString& mode);
    Q_INVOKABLE int biometricPromptCount() const;
    // Feeds an application state (Qt::ApplicationState) to the scene-phase rule.
    Q_INVOKABLE void applyApplicationState(int state);
    Q_INVOKABLE QString clipboardText() const;
    // Sets a conversation's unread count behind the screens' backs (no operation
    // raises it while the conversation is open).
    Q_INVOKABLE void setUnreadCount(const QString& chatId, int count);
    // How scanner controllers created from now on see the camera: "none" (no
    // device), "denied" (permission refused) or "system".
    Q_INVOKABLE void setScannerCamera(const QString& mode);
    // A camera-like frame showing `text` as a QR code, for a scanner's processFrame.
    Q_INVOKABLE QImage qrFrame(const QString& text) const;

    // What the screens see of a biometric prompt, and what a prompt shows there.
    Q_INVOKABLE halvorn::app::BiometricPrompt* biometricPrompt() const;
    Q_INVOKABLE void showBiometricPrompt(const QString& reason);
    // How often the screens asked to cancel the prompt.
    Q_INVOKABLE int biometricCancelCount() const;

  private:
    struct Rig;
    Rig& current() const;
    std::vector<std::unique_ptr<Rig>> rigs_;
};

}  // namespace halvorn::app
