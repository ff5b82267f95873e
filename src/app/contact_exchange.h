// What the add-contact and chat options sheets do with real keys: a sample peer's
// contact bundle from a throw-away engine, and the offline envelope exchange on the
// state object's current engine. Results and errors come back as text ready to
// show; toasts and clipboard copies go through the state object like every other
// operation's.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/messenger_bridge.h"

namespace halvorn::app {

// Not final: QML derives from element types it creates.
class ContactExchange : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvorn::app::MessengerBridge* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)

  public:
    // Sealed when the message field is left empty.
    static const QString defaultEnvelopeText;
    static const QString envelopeCopiedLabel;
    static const QString decryptedToast;
    static const QString errorPrefix;

    explicit ContactExchange(QObject* parent = nullptr);

    MessengerBridge* viewModel() const { return viewModel_; }
    void setViewModel(MessengerBridge* viewModel);

    // The contact bundle of a brand-new identity that is dropped at once, so an
    // envelope sealed to it can never be opened. Empty when no engine could be made.
    Q_INVOKABLE static QString sampleContactBundle(const QString& alias);

    // Seals `plaintext` (or the default text when it is empty) to the conversation's
    // stored contact bundle, or to this device's own keys when it has none, and
    // copies the envelope. Returns the envelope; on failure shows the error as a
    // toast and returns an empty text. A missing conversation does nothing.
    Q_INVOKABLE QString sealEnvelope(const QString& plaintext, const QString& chatId);

    // Opens `envelope`, or the clipboard's text when it is empty, with this device's
    // keys. Returns the message (and shows the decrypted toast), or "Error: " and
    // the description.
    Q_INVOKABLE QString openEnvelope(const QString& envelope);

  signals:
    void viewModelChanged();

  private:
    QPointer<MessengerBridge> viewModel_;
};

}  // namespace halvorn::app
