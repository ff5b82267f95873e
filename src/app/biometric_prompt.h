// What the screens show while the biometric service prompts: whether a prompt is up,
// its reason text, and the way to cancel it. The application entry feeds it from
// its biometric service; the screens never see the service itself.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace halvorn::app {

class BiometricPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application entry")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)

  public:
    explicit BiometricPrompt(QObject* parent = nullptr) : QObject(parent) {}

    bool shown() const { return shown_; }
    QString reason() const { return reason_; }

    // The service's prompt came up (with its reason) or ended.
    void update(bool shown, const QString& reason);

    // The user gave up waiting: asks the service to end the prompt with a refusal.
    Q_INVOKABLE void cancel() { emit cancelRequested(); }

  signals:
    void changed();
    void cancelRequested();

  private:
    bool shown_ = false;
    QString reason_;
};

}  // namespace halvorn::app
