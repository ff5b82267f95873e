// MessengerBridge exposes the one MessengerViewModel to QML: a property with a change
// signal for each published field the screens read (writable where a screen assigns
// the field), the operations as invokables, and the list models. It owns no state of
// its own: every read goes to the state object, every change notification comes
// from the state object's observer.
//
// Values travel as qt_values.h says. The toast's presence is its own property
// (hasToast), because an empty toast is still a toast.
//
// Further list models (a conversation's messages, ...) attach to viewModel() with
// their own observer, next to this object rather than inside it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "app/chat_list_model.h"
#include "app/qt_values.h"
#include "state/messenger_view_model.h"

namespace halvorn::app {

// The published fields' properties, made from the table in published_fields.h: a
// field screens assign is a writable property, a field only operations change is a
// read-only one, and the fields with shapes of their own are written out below.
#define HALVORN_BRIDGE_PROPERTY(name, setter, type, qtType, access, initial) \
    HALVORN_BRIDGE_PROPERTY_##access(name, setter, qtType)
#define HALVORN_BRIDGE_PROPERTY_assignable(name, setter, qtType) \
    Q_PROPERTY(qtType name READ name WRITE setter NOTIFY name##Changed)
#define HALVORN_BRIDGE_PROPERTY_operations(name, setter, qtType) \
    Q_PROPERTY(qtType name READ name NOTIFY name##Changed)
#define HALVORN_BRIDGE_PROPERTY_own(name, setter, qtType)

#define HALVORN_BRIDGE_ACCESSORS(name, setter, type, qtType, access, initial) \
    HALVORN_BRIDGE_ACCESSORS_##access(name, setter, type, qtType)
#define HALVORN_BRIDGE_ACCESSORS_operations(name, setter, type, qtType) \
    qtType name() const {                                               \
        return static_cast<qtType>(toQt(viewModel_->name()));           \
    }
#define HALVORN_BRIDGE_ACCESSORS_assignable(name, setter, type, qtType)          \
    HALVORN_BRIDGE_ACCESSORS_operations(name, setter, type, qtType) void setter( \
        QtParam<qtType> value) {                                                 \
        if (auto converted = fromQt(value, std::type_identity<type>{}))          \
            viewModel_->setter(std::move(*converted));                           \
    }
#define HALVORN_BRIDGE_ACCESSORS_own(name, setter, type, qtType)

#define HALVORN_BRIDGE_SIGNAL(name, setter, type, qtType, access, initial) \
    HALVORN_BRIDGE_SIGNAL_##access(name)
#define HALVORN_BRIDGE_SIGNAL_assignable(name) void name##Changed();
#define HALVORN_BRIDGE_SIGNAL_operations(name) void name##Changed();
#define HALVORN_BRIDGE_SIGNAL_own(name)

class MessengerBridge final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application entry")

    HALVORN_PUBLISHED_FIELDS(HALVORN_BRIDGE_PROPERTY)
    Q_PROPERTY(QString accountId READ accountId NOTIFY cryptoEngineChanged)
    Q_PROPERTY(QVariantList inboxFilters READ inboxFilters CONSTANT)
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(QVariantList mixHops READ mixHops CONSTANT)
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastMessageChanged)
    Q_PROPERTY(bool isPrivacyBlurred READ isPrivacyBlurred NOTIFY isPrivacyBlurredChanged)
    Q_PROPERTY(QStringList timerOptions READ timerOptions CONSTANT)
    Q_PROPERTY(halvorn::app::ChatListModel* chatList READ chatList CONSTANT)

  public:
    explicit MessengerBridge(std::shared_ptr<MessengerViewModel> viewModel,
                             QObject* parent = nullptr);
    ~MessengerBridge() override;

    const std::shared_ptr<MessengerViewModel>& viewModel() const { return viewModel_; }

    HALVORN_PUBLISHED_FIELDS(HALVORN_BRIDGE_ACCESSORS)
    QString accountId() const;
    QVariantList inboxFilters() const;
    QVariantList presets() const;
    QVariantList mixHops() const;
    bool hasToast() const;
    bool isPrivacyBlurred() const;
    QStringList timerOptions() const;
    ChatListModel* chatList() const { return chatList_; }

    // ---- operations ---------------------------------------------------------------
    Q_INVOKABLE void togglePin(const QString& chatId);
    Q_INVOKABLE void toggleMute(const QString& chatId);
    Q_INVOKABLE void toggleArchive(const QString& chatId);
    Q_INVOKABLE void toggleBlock(const QString& chatId);
    Q_INVOKABLE void toggleVerification(const QString& chatId);
    Q_INVOKABLE void deleteChat(const QString& chatId);
    Q_INVOKABLE void markChatRead(const QString& chatId);
    Q_INVOKABLE void updateTimer(const QString& label, const QString& chatId);
    Q_INVOKABLE void resetPQRatchet(const QString& chatId);
    Q_INVOKABLE void clearChatHistory(const QString& chatId);
    // Whether the text was used (sent, or taken by a pending edit); see the state's.
    Q_INVOKABLE bool sendMessage(const QString& text, const QString& chatId);
    Q_INVOKABLE bool addContact(const QString& input, const QString& nickname);
    Q_INVOKABLE bool createGroup(const QString& name, const QString& membersRaw);
    Q_INVOKABLE void copyWithAutoClear(const QString& text, const QString& label);
    Q_INVOKABLE void showToast(const QString& message);
    Q_INVOKABLE void regenerateIdentity(const QString& alias);
    Q_INVOKABLE void panicWipeAllData();
    Q_INVOKABLE bool unlockWithPIN(const QString& pin);
    // The answer arrives as biometricUnlockFinished.
    Q_INVOKABLE void unlockWithBiometrics();

    // Navigation: a pushed conversation id opens its page; popping closes the top one.
    Q_INVOKABLE void pushConversation(const QString& chatId);
    Q_INVOKABLE void popConversation();
    // The first `count` user-perceived characters of `text`.
    Q_INVOKABLE QString firstCharacters(const QString& text, int count) const;

    // Message operations; a message travels by its 8-4-4-4-12 id text, and an id
    // that does not parse addresses no message.
    Q_INVOKABLE void replyTo(const QString& messageId, const QString& chatId);
    Q_INVOKABLE void beginEdit(const QString& messageId, const QString& chatId);
    Q_INVOKABLE void attachSample(const QString& chatId);
    Q_INVOKABLE void cancelPending(const QString& chatId);
    Q_INVOKABLE void deleteMessageForMe(const QString& messageId, const QString& chatId);
    Q_INVOKABLE void deleteMessageForEveryone(const QString& messageId, const QString& chatId);
    Q_INVOKABLE void revealViewOnceMessage(const QString& messageId, const QString& chatId);
    Q_INVOKABLE void addReaction(const QString& reaction, const QString& messageId,
                                 const QString& chatId);
    Q_INVOKABLE void attachStrippedImageData(const QByteArray& data, const QString& filename,
                                             const QString& chatId);

    // The clipboard's text ("Paste"), or undefined when it holds none: the same
    // clipboard the state object copies to.
    Q_INVOKABLE QVariant clipboardText() const;

    // The envelope exchange: the sealed envelope (empty when nothing was sealed), and
    // what opening shows (the message, or "Error: " and the description).
    Q_INVOKABLE QString sealEnvelope(const QString& plaintext, const QString& chatId);
    Q_INVOKABLE QString openEnvelope(const QString& envelope);
    // A throw-away identity's contact bundle, or empty.
    Q_INVOKABLE QString sampleContactBundle(const QString& alias) const;

  signals:
    HALVORN_PUBLISHED_FIELDS(HALVORN_BRIDGE_SIGNAL)
    void cryptoEngineChanged();
    void isPrivacyBlurredChanged();
    void biometricUnlockFinished(bool unlocked);

  private:
    void onChange(const MessengerViewModel::Change& change);
    void refreshPrivacyBlur();

    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::Subscription subscription_;
    ChatListModel* chatList_ = nullptr;
    bool lastPrivacyBlurred_ = false;
};

}  // namespace halvorn::app
