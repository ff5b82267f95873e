/*
 * Gives QML the current identity by reading through the bridge's view model on each call, so the
 * guarded bridge pointer is the state that matters here. The bridge's engine and alias signals are
 * passed on as this object's own change signals, which make bindings read again. The bundle text
 * feeds both its QR URL and the saved file. Without a bridge the readers return empty values and
 * saving returns false.
 */
#include "app/identity_presenter.h"

#include <QSaveFile>

#include "app/qt_values.h"
#include "qr/qr_image_provider.h"

namespace halvorn::app {

IdentityPresenter::IdentityPresenter(QObject* parent) : QObject(parent) {}

void IdentityPresenter::setViewModel(MessengerBridge* bridge) {
    if (bridge_ == bridge) return;
    // Cuts all connections from the old bridge to this object, or its later changes would still be
    // announced here.
    if (bridge_) disconnect(bridge_, nullptr, this, nullptr);
    bridge_ = bridge;
    if (bridge_) {
        // A new engine changes the ID and words as well as the bundle; an alias change touches the
        // bundle alone.
        connect(bridge_, &MessengerBridge::cryptoEngineChanged, this, [this] {
            emit identityChanged();
            emit contactBundleChanged();
        });
        connect(bridge_, &MessengerBridge::localAliasChanged, this,
                &IdentityPresenter::contactBundleChanged);
    }
    emit viewModelChanged();
    emit identityChanged();
    emit contactBundleChanged();
}

QString IdentityPresenter::accountId() const {
    if (!bridge_ || !bridge_->viewModel()->cryptoEngine()) return {};
    return toQString(bridge_->viewModel()->cryptoEngine()->identity().accountId);
}

QStringList IdentityPresenter::recoveryWords() const {
    QStringList words;
    if (!bridge_ || !bridge_->viewModel()->cryptoEngine()) return words;
    for (const std::string& word : bridge_->viewModel()->cryptoEngine()->identity().recoveryWords)
        words.append(toQString(word));
    return words;
}

QString IdentityPresenter::contactBundle() const {
    if (!bridge_) return {};
    return toQString(bridge_->viewModel()->exportContactBundle());
}

QString IdentityPresenter::contactBundleQrUrl() const {
    const QString bundle = contactBundle();
    if (bundle.isEmpty()) return {};
    return QrImageProvider::imageUrl(bundle, QrCode::Ecc::L, bundleModulePixels);
}

QString IdentityPresenter::verificationPayload(const QString& chatId) const {
    if (!bridge_) return {};
    const ChatThread* thread = bridge_->viewModel()->findThread(chatId.toStdString());
    if (!thread) return {};
    // For a thread with id "c1" and safety number "123 456" this gives "hvn-verify:c1:123 456".
    return QStringLiteral("hvn-verify:") + toQString(thread->id) + u':' +
           toQString(thread->safetyNumber);
}

QString IdentityPresenter::verificationQrUrl(const QString& chatId) const {
    const QString payload = verificationPayload(chatId);
    if (payload.isEmpty()) return {};
    return QrImageProvider::imageUrl(payload, QrCode::Ecc::M, verificationModulePixels);
}

bool IdentityPresenter::saveContactBundle(const QUrl& fileUrl) const {
    // The path is empty for a URL that is no local file, which ends in false before anything is
    // opened.
    const QString path = fileUrl.toLocalFile();
    const QString bundle = contactBundle();
    if (path.isEmpty() || bundle.isEmpty()) return false;
    // Written beside the target and renamed over it, so a failed write leaves any
    // earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = bundle.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The new bytes take the target's place only here, and that can still fail after a full write,
    // so this result is the answer.
    return file.commit();
}

}  // namespace halvorn::app
