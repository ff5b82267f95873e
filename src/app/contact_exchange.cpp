/*
 * Creates contact bundles from short-lived engines, and seals or opens envelopes with the engine
 * that the state object holds at the time of the call. Sealing and opening reach that state
 * through the view model and return an empty text while none is set; the sample bundle needs no
 * view model. Crypto errors are turned into text here, so QML receives strings in place of
 * exceptions.
 */
#include "app/contact_exchange.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "crypto/errors.h"
#include "crypto/pq_crypto_engine.h"

namespace halvorn::app {

const QString ContactExchange::defaultEnvelopeText = QStringLiteral("Secret check");
const QString ContactExchange::envelopeCopiedLabel = QStringLiteral("Sealed envelope copied");
const QString ContactExchange::decryptedToast =
    QStringLiteral("Decrypted with local ML-KEM-1024 key");
const QString ContactExchange::errorPrefix = QStringLiteral("Error: ");

ContactExchange::ContactExchange(QObject* parent) : QObject(parent) {}

void ContactExchange::setViewModel(MessengerBridge* viewModel) {
    if (viewModel_ == viewModel) return;
    viewModel_ = viewModel;
    emit viewModelChanged();
}

QString ContactExchange::sampleContactBundle(const QString& alias) {
    try {
        // Key generation can fail only in the random source or the allocator; either
        // way the sheet keeps what it had.
        const auto engine = std::make_unique<const PQCryptoEngine>();
        return QString::fromStdString(engine->exportContactBundle(alias.toStdString()));
    } catch (const std::exception&) {
        return {};
    }
}

QString ContactExchange::sealEnvelope(const QString& plaintext, const QString& chatId) {
    // The QPointer turns null when the bridge is destroyed, so this covers a bridge that is gone
    // as well as one not yet set.
    if (!viewModel_) return {};
    MessengerViewModel& state = *viewModel_->viewModel();
    const ChatThread* chat = state.findThread(chatId.toStdString());
    if (!chat) return {};

    const std::string message =
        (plaintext.isEmpty() ? defaultEnvelopeText : plaintext).toStdString();
    std::string envelope;
    try {
        envelope = state.cryptoEngine()->exportSealedEnvelope(message, chat->peerContactBundle);
    } catch (const CryptoError& error) {
        state.showToast(error.description());
        return {};
    }
    // Reached only after sealing succeeded, so a crypto error leaves the clipboard as it was.
    state.copyWithAutoClear(envelope, envelopeCopiedLabel.toStdString());
    return QString::fromStdString(envelope);
}

QString ContactExchange::openEnvelope(const QString& envelope) {
    if (!viewModel_) return {};
    MessengerViewModel& state = *viewModel_->viewModel();
    const QString source = envelope.isEmpty() ? viewModel_->clipboardText().toString() : envelope;
    try {
        const std::string message =
            state.cryptoEngine()->importSealedEnvelope(source.toStdString());
        state.showToast(decryptedToast.toStdString());
        return QString::fromStdString(message);
    } catch (const CryptoError& error) {
        // Unlike sealing, a failure here travels in the returned text and raises no toast.
        return errorPrefix + QString::fromStdString(error.description());
    }
}

}  // namespace halvorn::app
