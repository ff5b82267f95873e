// The device identity as the identity, onboarding and verification sheets show it:
// the account ID and recovery words, the contact bundle, the QR codes of the bundle
// and of a conversation's safety number, and the bundle written to a file the user
// chose.
//
// Nothing is cached. Every read exports from whichever engine and alias are current,
// and a change of either is announced, so a regenerated identity, a panic wipe or a
// vault switch reaches the account ID, the words, the QR code and the next copy or
// save at once.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/messenger_bridge.h"

namespace halvorn::app {

class IdentityPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(halvorn::app::MessengerBridge* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY identityChanged)
    Q_PROPERTY(QStringList recoveryWords READ recoveryWords NOTIFY identityChanged)
    Q_PROPERTY(QString contactBundle READ contactBundle NOTIFY contactBundleChanged)
    Q_PROPERTY(QString contactBundleQrUrl READ contactBundleQrUrl NOTIFY contactBundleChanged)
    Q_PROPERTY(int contactBundleModulePixels READ contactBundleModulePixels CONSTANT)

  public:
    // The bundle is about 2,200 characters: level L keeps it within one symbol.
    static constexpr int bundleModulePixels = 6;
    static constexpr int verificationModulePixels = 8;

    explicit IdentityPresenter(QObject* parent = nullptr);

    MessengerBridge* viewModel() const { return bridge_; }
    void setViewModel(MessengerBridge* bridge);

    QString accountId() const;
    QStringList recoveryWords() const;
    // exportContactBundle(alias: localAlias) of the current engine; empty without one.
    QString contactBundle() const;
    // The image://qr URL of contactBundle() at level L, 6 pixels per module.
    QString contactBundleQrUrl() const;
    int contactBundleModulePixels() const { return bundleModulePixels; }

    // "hvn-verify:" + id + ":" + the conversation's safety number as stored (its
    // spaces and line feed included); empty when no conversation has that id.
    Q_INVOKABLE QString verificationPayload(const QString& chatId) const;
    // Its image://qr URL at level M, 8 pixels per module; empty with the payload.
    Q_INVOKABLE QString verificationQrUrl(const QString& chatId) const;

    // Writes the bundle text, exported now, to a local file the user picked,
    // replacing it whole or leaving it untouched. False when nothing was written.
    Q_INVOKABLE bool saveContactBundle(const QUrl& fileUrl) const;

  signals:
    void viewModelChanged();
    void identityChanged();
    void contactBundleChanged();

  private:
    QPointer<MessengerBridge> bridge_;
};

}  // namespace halvorn::app
