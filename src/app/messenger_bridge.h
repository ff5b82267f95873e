// MessengerBridge exposes the one MessengerViewModel to QML: a property with a change
// signal for each published field the screens read (writable where a screen assigns
// the field), the operations as invokables, and the list models. It owns no state of
// its own: every read goes to the state object, every change notification comes
// from the state object's observer.
//
// Enumerations travel as their case names ("all", "max", "decoy"). An absent
// optional text travels as the empty string (verifySheetChatID), except the toast,
// whose presence is its own property because an empty toast is still a toast.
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
#include "state/messenger_view_model.h"

namespace halvorn::app {

class MessengerBridge final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application entry")

    Q_PROPERTY(QString accountId READ accountId NOTIFY cryptoEngineChanged)
    Q_PROPERTY(QString vaultMode READ vaultMode NOTIFY vaultModeChanged)
    Q_PROPERTY(QString localAlias READ localAlias WRITE setLocalAlias NOTIFY localAliasChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString inboxFilter READ inboxFilter WRITE setInboxFilter NOTIFY inboxFilterChanged)
    Q_PROPERTY(QVariantList inboxFilters READ inboxFilters CONSTANT)
    Q_PROPERTY(QString preset READ preset WRITE setPreset NOTIFY presetChanged)
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(qint64 coverCellsSent READ coverCellsSent NOTIFY coverCellsSentChanged)
    Q_PROPERTY(int activeMixHopIndex READ activeMixHopIndex NOTIFY activeMixHopIndexChanged)
    Q_PROPERTY(QVariantList mixHops READ mixHops CONSTANT)
    Q_PROPERTY(QDateTime nowDate READ nowDate NOTIFY nowDateChanged)
    Q_PROPERTY(bool isLocked READ isLocked WRITE setIsLocked NOTIFY isLockedChanged)
    Q_PROPERTY(QString primaryPIN READ primaryPIN WRITE setPrimaryPIN NOTIFY primaryPINChanged)
    Q_PROPERTY(QString duressPIN READ duressPIN WRITE setDuressPIN NOTIFY duressPINChanged)
    Q_PROPERTY(bool manualPrivacyBlur READ manualPrivacyBlur WRITE setManualPrivacyBlur NOTIFY
                   manualPrivacyBlurChanged)
    Q_PROPERTY(bool scenePrivacyBlur READ scenePrivacyBlur WRITE setScenePrivacyBlur NOTIFY
                   scenePrivacyBlurChanged)
    Q_PROPERTY(bool appSwitcherBlurEnabled READ appSwitcherBlurEnabled WRITE
                   setAppSwitcherBlurEnabled NOTIFY appSwitcherBlurEnabledChanged)
    Q_PROPERTY(bool incognitoKeyboardEnabled READ incognitoKeyboardEnabled WRITE
                   setIncognitoKeyboardEnabled NOTIFY incognitoKeyboardEnabledChanged)
    Q_PROPERTY(bool readReceiptsEnabled READ readReceiptsEnabled WRITE setReadReceiptsEnabled NOTIFY
                   readReceiptsEnabledChanged)
    Q_PROPERTY(bool typingIndicatorsEnabled READ typingIndicatorsEnabled WRITE
                   setTypingIndicatorsEnabled NOTIFY typingIndicatorsEnabledChanged)
    Q_PROPERTY(
        QString defaultTimer READ defaultTimer WRITE setDefaultTimer NOTIFY defaultTimerChanged)
    Q_PROPERTY(qint64 clipboardClearSeconds READ clipboardClearSeconds WRITE
                   setClipboardClearSeconds NOTIFY clipboardClearSecondsChanged)
    Q_PROPERTY(bool viewOnceComposerEnabled READ viewOnceComposerEnabled WRITE
                   setViewOnceComposerEnabled NOTIFY viewOnceComposerEnabledChanged)
    Q_PROPERTY(QStringList navigationPath READ navigationPath WRITE setNavigationPath NOTIFY
                   navigationPathChanged)
    Q_PROPERTY(bool showMixnetSheet READ showMixnetSheet WRITE setShowMixnetSheet NOTIFY
                   showMixnetSheetChanged)
    Q_PROPERTY(bool showOnboardingSheet READ showOnboardingSheet WRITE setShowOnboardingSheet NOTIFY
                   showOnboardingSheetChanged)
    Q_PROPERTY(
        bool showMyIDSheet READ showMyIDSheet WRITE setShowMyIDSheet NOTIFY showMyIDSheetChanged)
    Q_PROPERTY(bool showAddContactSheet READ showAddContactSheet WRITE setShowAddContactSheet NOTIFY
                   showAddContactSheetChanged)
    Q_PROPERTY(bool showSettingsSheet READ showSettingsSheet WRITE setShowSettingsSheet NOTIFY
                   showSettingsSheetChanged)
    Q_PROPERTY(QString verifySheetChatID READ verifySheetChatID WRITE setVerifySheetChatID NOTIFY
                   verifySheetChatIDChanged)
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastMessageChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(bool isPrivacyBlurred READ isPrivacyBlurred NOTIFY isPrivacyBlurredChanged)
    Q_PROPERTY(QStringList timerOptions READ timerOptions CONSTANT)
    Q_PROPERTY(halvorn::app::ChatListModel* chatList READ chatList CONSTANT)

  public:
    explicit MessengerBridge(std::shared_ptr<MessengerViewModel> viewModel,
                             QObject* parent = nullptr);
    ~MessengerBridge() override;

    const std::shared_ptr<MessengerViewModel>& viewModel() const { return viewModel_; }

    QString accountId() const;
    QString vaultMode() const;
    QString localAlias() const;
    void setLocalAlias(const QString& value);
    QString searchQuery() const;
    void setSearchQuery(const QString& value);
    QString inboxFilter() const;
    void setInboxFilter(const QString& key);
    QVariantList inboxFilters() const;
    QString preset() const;
    void setPreset(const QString& key);
    QVariantList presets() const;
    qint64 coverCellsSent() const;
    int activeMixHopIndex() const;
    QVariantList mixHops() const;
    QDateTime nowDate() const;
    bool isLocked() const;
    void setIsLocked(bool value);
    QString primaryPIN() const;
    void setPrimaryPIN(const QString& value);
    QString duressPIN() const;
    void setDuressPIN(const QString& value);
    bool manualPrivacyBlur() const;
    void setManualPrivacyBlur(bool value);
    bool scenePrivacyBlur() const;
    void setScenePrivacyBlur(bool value);
    bool appSwitcherBlurEnabled() const;
    void setAppSwitcherBlurEnabled(bool value);
    bool incognitoKeyboardEnabled() const;
    void setIncognitoKeyboardEnabled(bool value);
    bool readReceiptsEnabled() const;
    void setReadReceiptsEnabled(bool value);
    bool typingIndicatorsEnabled() const;
    void setTypingIndicatorsEnabled(bool value);
    QString defaultTimer() const;
    void setDefaultTimer(const QString& value);
    qint64 clipboardClearSeconds() const;
    void setClipboardClearSeconds(qint64 value);
    bool viewOnceComposerEnabled() const;
    void setViewOnceComposerEnabled(bool value);
    QStringList navigationPath() const;
    void setNavigationPath(const QStringList& value);
    bool showMixnetSheet() const;
    void setShowMixnetSheet(bool value);
    bool showOnboardingSheet() const;
    void setShowOnboardingSheet(bool value);
    bool showMyIDSheet() const;
    void setShowMyIDSheet(bool value);
    bool showAddContactSheet() const;
    void setShowAddContactSheet(bool value);
    bool showSettingsSheet() const;
    void setShowSettingsSheet(bool value);
    QString verifySheetChatID() const;
    void setVerifySheetChatID(const QString& value);
    bool hasToast() const;
    QString toastMessage() const;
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
    Q_INVOKABLE void sendMessage(const QString& text, const QString& chatId);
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
    // A conversation's row-level fields (as the inbox model's roles), or an empty map.
    Q_INVOKABLE QVariantMap chat(const QString& chatId) const;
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
    void cryptoEngineChanged();
    void vaultModeChanged();
    void localAliasChanged();
    // Any change of `chats`, with the conversation concerned (empty for a reset).
    void chatsChanged(const QString& chatId);
    void searchQueryChanged();
    void inboxFilterChanged();
    void presetChanged();
    void coverCellsSentChanged();
    void activeMixHopIndexChanged();
    void nowDateChanged();
    void isLockedChanged();
    void primaryPINChanged();
    void duressPINChanged();
    void manualPrivacyBlurChanged();
    void scenePrivacyBlurChanged();
    void appSwitcherBlurEnabledChanged();
    void incognitoKeyboardEnabledChanged();
    void readReceiptsEnabledChanged();
    void typingIndicatorsEnabledChanged();
    void defaultTimerChanged();
    void clipboardClearSecondsChanged();
    void viewOnceComposerEnabledChanged();
    void navigationPathChanged();
    void showMixnetSheetChanged();
    void showOnboardingSheetChanged();
    void showMyIDSheetChanged();
    void showAddContactSheetChanged();
    void showSettingsSheetChanged();
    void verifySheetChatIDChanged();
    void toastMessageChanged();
    void isPrivacyBlurredChanged();
    void biometricUnlockFinished(bool unlocked);

  private:
    void onChange(const MessengerViewModel::Change& change);
    void refreshPrivacyBlur();

    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::ObserverId observer_ = 0;
    ChatListModel* chatList_ = nullptr;
    bool lastPrivacyBlurred_ = false;
};

}  // namespace halvorn::app
