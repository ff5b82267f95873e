#include "app/messenger_bridge.h"

#include <QPointer>
#include <chrono>

#include "app/enum_names.h"
#include "crypto/text.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

template <class E>
QVariantList caseList() {
    QVariantList list;
    for (const auto& c : EnumCases<E>::list)
        list.append(QVariantMap{{QStringLiteral("key"), toQString(c.name)},
                                {QStringLiteral("title"), toQString(c.raw)}});
    return list;
}

}  // namespace

MessengerBridge::MessengerBridge(std::shared_ptr<MessengerViewModel> viewModel, QObject* parent)
    : QObject(parent), viewModel_(std::move(viewModel)) {
    chatList_ = new ChatListModel(viewModel_, this);
    lastPrivacyBlurred_ = viewModel_->isPrivacyBlurred();
    observer_ = viewModel_->addObserver(
        [this](const MessengerViewModel::Change& change) { onChange(change); });
}

MessengerBridge::~MessengerBridge() {
    viewModel_->removeObserver(observer_);
}

void MessengerBridge::onChange(const MessengerViewModel::Change& change) {
    switch (change.field) {
        case Field::cryptoEngine:
            emit cryptoEngineChanged();
            break;
        case Field::vaultMode:
            emit vaultModeChanged();
            break;
        case Field::localAlias:
            emit localAliasChanged();
            break;
        case Field::chats:
            emit chatsChanged(toQString(change.chatId));
            break;
        case Field::searchQuery:
            emit searchQueryChanged();
            break;
        case Field::inboxFilter:
            emit inboxFilterChanged();
            break;
        case Field::preset:
            emit presetChanged();
            break;
        case Field::coverCellsSent:
            emit coverCellsSentChanged();
            break;
        case Field::activeMixHopIndex:
            emit activeMixHopIndexChanged();
            break;
        case Field::nowDate:
            emit nowDateChanged();
            break;
        case Field::isLocked:
            emit isLockedChanged();
            break;
        case Field::primaryPIN:
            emit primaryPINChanged();
            break;
        case Field::duressPIN:
            emit duressPINChanged();
            break;
        case Field::manualPrivacyBlur:
            emit manualPrivacyBlurChanged();
            refreshPrivacyBlur();
            break;
        case Field::scenePrivacyBlur:
            emit scenePrivacyBlurChanged();
            refreshPrivacyBlur();
            break;
        case Field::appSwitcherBlurEnabled:
            emit appSwitcherBlurEnabledChanged();
            refreshPrivacyBlur();
            break;
        case Field::incognitoKeyboardEnabled:
            emit incognitoKeyboardEnabledChanged();
            break;
        case Field::readReceiptsEnabled:
            emit readReceiptsEnabledChanged();
            break;
        case Field::typingIndicatorsEnabled:
            emit typingIndicatorsEnabledChanged();
            break;
        case Field::defaultTimer:
            emit defaultTimerChanged();
            break;
        case Field::clipboardClearSeconds:
            emit clipboardClearSecondsChanged();
            break;
        case Field::viewOnceComposerEnabled:
            emit viewOnceComposerEnabledChanged();
            break;
        case Field::navigationPath:
            emit navigationPathChanged();
            break;
        case Field::showMixnetSheet:
            emit showMixnetSheetChanged();
            break;
        case Field::showOnboardingSheet:
            emit showOnboardingSheetChanged();
            break;
        case Field::showMyIDSheet:
            emit showMyIDSheetChanged();
            break;
        case Field::showAddContactSheet:
            emit showAddContactSheetChanged();
            break;
        case Field::showSettingsSheet:
            emit showSettingsSheetChanged();
            break;
        case Field::verifySheetChatID:
            emit verifySheetChatIDChanged();
            break;
        // The conversation screen follows the composer maps itself.
        case Field::pendingReplyByChat:
        case Field::pendingAttachmentByChat:
        case Field::editingMessageByChat:
            break;
        case Field::toastMessage:
            emit toastMessageChanged();
            break;
    }
}

void MessengerBridge::refreshPrivacyBlur() {
    const bool blurred = viewModel_->isPrivacyBlurred();
    if (blurred == lastPrivacyBlurred_) return;
    lastPrivacyBlurred_ = blurred;
    emit isPrivacyBlurredChanged();
}

// ---- fields -------------------------------------------------------------------------

QString MessengerBridge::accountId() const {
    const auto& engine = viewModel_->cryptoEngine();
    return engine ? toQString(engine->identity().accountId) : QString();
}
QString MessengerBridge::vaultMode() const {
    return keyOf(viewModel_->vaultMode());
}
QString MessengerBridge::localAlias() const {
    return toQString(viewModel_->localAlias());
}
void MessengerBridge::setLocalAlias(const QString& value) {
    viewModel_->setLocalAlias(str(value));
}
QString MessengerBridge::searchQuery() const {
    return toQString(viewModel_->searchQuery());
}
void MessengerBridge::setSearchQuery(const QString& value) {
    viewModel_->setSearchQuery(str(value));
}
QString MessengerBridge::inboxFilter() const {
    return keyOf(viewModel_->inboxFilter());
}
void MessengerBridge::setInboxFilter(const QString& key) {
    if (auto filter = fromKey<InboxFilter>(key)) viewModel_->setInboxFilter(*filter);
}
QVariantList MessengerBridge::inboxFilters() const {
    return caseList<InboxFilter>();
}
QString MessengerBridge::preset() const {
    return keyOf(viewModel_->preset());
}
void MessengerBridge::setPreset(const QString& key) {
    if (auto preset = fromKey<AnonymityPreset>(key)) viewModel_->setPreset(*preset);
}
QVariantList MessengerBridge::presets() const {
    return caseList<AnonymityPreset>();
}
qint64 MessengerBridge::coverCellsSent() const {
    return viewModel_->coverCellsSent();
}
int MessengerBridge::activeMixHopIndex() const {
    return static_cast<int>(viewModel_->activeMixHopIndex());
}
QVariantList MessengerBridge::mixHops() const {
    QVariantList list;
    for (const MixHopInfo& hop : viewModel_->mixHops())
        list.append(QVariantMap{{QStringLiteral("id"), static_cast<qlonglong>(hop.id)},
                                {QStringLiteral("role"), toQString(hop.role)},
                                {QStringLiteral("endpoint"), toQString(hop.endpoint)}});
    return list;
}
QDateTime MessengerBridge::nowDate() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        viewModel_->nowDate().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}
bool MessengerBridge::isLocked() const {
    return viewModel_->isLocked();
}
void MessengerBridge::setIsLocked(bool value) {
    viewModel_->setIsLocked(value);
}
QString MessengerBridge::primaryPIN() const {
    return toQString(viewModel_->primaryPIN());
}
void MessengerBridge::setPrimaryPIN(const QString& value) {
    viewModel_->setPrimaryPIN(str(value));
}
QString MessengerBridge::duressPIN() const {
    return toQString(viewModel_->duressPIN());
}
void MessengerBridge::setDuressPIN(const QString& value) {
    viewModel_->setDuressPIN(str(value));
}
bool MessengerBridge::manualPrivacyBlur() const {
    return viewModel_->manualPrivacyBlur();
}
void MessengerBridge::setManualPrivacyBlur(bool value) {
    viewModel_->setManualPrivacyBlur(value);
}
bool MessengerBridge::scenePrivacyBlur() const {
    return viewModel_->scenePrivacyBlur();
}
void MessengerBridge::setScenePrivacyBlur(bool value) {
    viewModel_->setScenePrivacyBlur(value);
}
bool MessengerBridge::appSwitcherBlurEnabled() const {
    return viewModel_->appSwitcherBlurEnabled();
}
void MessengerBridge::setAppSwitcherBlurEnabled(bool value) {
    viewModel_->setAppSwitcherBlurEnabled(value);
}
bool MessengerBridge::incognitoKeyboardEnabled() const {
    return viewModel_->incognitoKeyboardEnabled();
}
void MessengerBridge::setIncognitoKeyboardEnabled(bool value) {
    viewModel_->setIncognitoKeyboardEnabled(value);
}
bool MessengerBridge::readReceiptsEnabled() const {
    return viewModel_->readReceiptsEnabled();
}
void MessengerBridge::setReadReceiptsEnabled(bool value) {
    viewModel_->setReadReceiptsEnabled(value);
}
bool MessengerBridge::typingIndicatorsEnabled() const {
    return viewModel_->typingIndicatorsEnabled();
}
void MessengerBridge::setTypingIndicatorsEnabled(bool value) {
    viewModel_->setTypingIndicatorsEnabled(value);
}
QString MessengerBridge::defaultTimer() const {
    return toQString(viewModel_->defaultTimer());
}
void MessengerBridge::setDefaultTimer(const QString& value) {
    viewModel_->setDefaultTimer(str(value));
}
qint64 MessengerBridge::clipboardClearSeconds() const {
    return viewModel_->clipboardClearSeconds();
}
void MessengerBridge::setClipboardClearSeconds(qint64 value) {
    viewModel_->setClipboardClearSeconds(value);
}
bool MessengerBridge::viewOnceComposerEnabled() const {
    return viewModel_->viewOnceComposerEnabled();
}
void MessengerBridge::setViewOnceComposerEnabled(bool value) {
    viewModel_->setViewOnceComposerEnabled(value);
}
QStringList MessengerBridge::navigationPath() const {
    QStringList list;
    for (const std::string& id : viewModel_->navigationPath()) list.append(toQString(id));
    return list;
}
void MessengerBridge::setNavigationPath(const QStringList& value) {
    std::vector<std::string> path;
    path.reserve(static_cast<std::size_t>(value.size()));
    for (const QString& id : value) path.push_back(str(id));
    viewModel_->setNavigationPath(std::move(path));
}
bool MessengerBridge::showMixnetSheet() const {
    return viewModel_->showMixnetSheet();
}
void MessengerBridge::setShowMixnetSheet(bool value) {
    viewModel_->setShowMixnetSheet(value);
}
bool MessengerBridge::showOnboardingSheet() const {
    return viewModel_->showOnboardingSheet();
}
void MessengerBridge::setShowOnboardingSheet(bool value) {
    viewModel_->setShowOnboardingSheet(value);
}
bool MessengerBridge::showMyIDSheet() const {
    return viewModel_->showMyIDSheet();
}
void MessengerBridge::setShowMyIDSheet(bool value) {
    viewModel_->setShowMyIDSheet(value);
}
bool MessengerBridge::showAddContactSheet() const {
    return viewModel_->showAddContactSheet();
}
void MessengerBridge::setShowAddContactSheet(bool value) {
    viewModel_->setShowAddContactSheet(value);
}
bool MessengerBridge::showSettingsSheet() const {
    return viewModel_->showSettingsSheet();
}
void MessengerBridge::setShowSettingsSheet(bool value) {
    viewModel_->setShowSettingsSheet(value);
}
QString MessengerBridge::verifySheetChatID() const {
    const auto& id = viewModel_->verifySheetChatID();
    return id ? toQString(*id) : QString();
}
void MessengerBridge::setVerifySheetChatID(const QString& value) {
    viewModel_->setVerifySheetChatID(value.isEmpty() ? std::nullopt
                                                     : std::optional<std::string>(str(value)));
}
bool MessengerBridge::hasToast() const {
    return viewModel_->toastMessage().has_value();
}
QString MessengerBridge::toastMessage() const {
    const auto& toast = viewModel_->toastMessage();
    return toast ? toQString(*toast) : QString();
}
bool MessengerBridge::isPrivacyBlurred() const {
    return viewModel_->isPrivacyBlurred();
}
QStringList MessengerBridge::timerOptions() const {
    QStringList list;
    for (std::string_view label : MessengerViewModel::timerOptions) list.append(toQString(label));
    return list;
}

// ---- operations ---------------------------------------------------------------------

void MessengerBridge::togglePin(const QString& chatId) {
    viewModel_->togglePin(str(chatId));
}
void MessengerBridge::toggleMute(const QString& chatId) {
    viewModel_->toggleMute(str(chatId));
}
void MessengerBridge::toggleArchive(const QString& chatId) {
    viewModel_->toggleArchive(str(chatId));
}
void MessengerBridge::toggleBlock(const QString& chatId) {
    viewModel_->toggleBlock(str(chatId));
}
void MessengerBridge::toggleVerification(const QString& chatId) {
    viewModel_->toggleVerification(str(chatId));
}
void MessengerBridge::deleteChat(const QString& chatId) {
    viewModel_->deleteChat(str(chatId));
}
void MessengerBridge::markChatRead(const QString& chatId) {
    viewModel_->markChatRead(str(chatId));
}
void MessengerBridge::updateTimer(const QString& label, const QString& chatId) {
    viewModel_->updateTimer(str(label), str(chatId));
}
void MessengerBridge::resetPQRatchet(const QString& chatId) {
    viewModel_->resetPQRatchet(str(chatId));
}
void MessengerBridge::clearChatHistory(const QString& chatId) {
    viewModel_->clearChatHistory(str(chatId));
}
void MessengerBridge::sendMessage(const QString& text, const QString& chatId) {
    viewModel_->sendMessage(str(text), str(chatId));
}
bool MessengerBridge::addContact(const QString& input, const QString& nickname) {
    return viewModel_->addContact(str(input), str(nickname));
}
bool MessengerBridge::createGroup(const QString& name, const QString& membersRaw) {
    return viewModel_->createGroup(str(name), str(membersRaw));
}
void MessengerBridge::copyWithAutoClear(const QString& text, const QString& label) {
    viewModel_->copyWithAutoClear(str(text), str(label));
}
void MessengerBridge::showToast(const QString& message) {
    viewModel_->showToast(str(message));
}
void MessengerBridge::regenerateIdentity(const QString& alias) {
    viewModel_->regenerateIdentity(str(alias));
}
void MessengerBridge::panicWipeAllData() {
    viewModel_->panicWipeAllData();
}
bool MessengerBridge::unlockWithPIN(const QString& pin) {
    return viewModel_->unlockWithPIN(str(pin));
}

void MessengerBridge::unlockWithBiometrics() {
    QPointer<MessengerBridge> self(this);
    viewModel_->unlockWithBiometrics([self](bool unlocked) {
        if (self) emit self->biometricUnlockFinished(unlocked);
    });
}

void MessengerBridge::pushConversation(const QString& chatId) {
    viewModel_->pushConversation(str(chatId));
}

void MessengerBridge::popConversation() {
    viewModel_->popConversation();
}

QVariantMap MessengerBridge::chat(const QString& chatId) const {
    if (const ChatThread* found = viewModel_->findThread(str(chatId))) {
        const ChatThread& thread = *found;
        const ChatMessage* last = thread.messages.empty() ? nullptr : &thread.messages.back();
        return {
            {QStringLiteral("chatId"), toQString(thread.id)},
            {QStringLiteral("name"), toQString(thread.name)},
            {QStringLiteral("initials"), toQString(thread.initials)},
            {QStringLiteral("accountId"), toQString(thread.accountId)},
            {QStringLiteral("isGroup"), thread.isGroup},
            {QStringLiteral("algorithmBadge"), toQString(thread.algorithmBadge)},
            {QStringLiteral("isVerified"), thread.isVerified},
            {QStringLiteral("disappearingTimer"), toQString(thread.disappearingTimer)},
            {QStringLiteral("ratchetCounter"), static_cast<qlonglong>(thread.ratchetCounter)},
            {QStringLiteral("safetyNumber"), toQString(thread.safetyNumber)},
            {QStringLiteral("isPinned"), thread.isPinned},
            {QStringLiteral("isMuted"), thread.isMuted},
            {QStringLiteral("isArchived"), thread.isArchived},
            {QStringLiteral("isBlocked"), thread.isBlocked},
            {QStringLiteral("unreadCount"), static_cast<qlonglong>(thread.unreadCount)},
            {QStringLiteral("hasMessages"), last != nullptr},
            {QStringLiteral("lastMessageText"), last ? toQString(last->text) : QString()},
            {QStringLiteral("lastMessageTime"), last ? toQString(last->timestamp) : QString()},
        };
    }
    return {};
}

QString MessengerBridge::firstCharacters(const QString& text, int count) const {
    if (count <= 0) return {};
    return toQString(text::firstGraphemes(str(text), static_cast<std::size_t>(count)));
}

void MessengerBridge::replyTo(const QString& messageId, const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId))) viewModel_->replyTo(*id, str(chatId));
}
void MessengerBridge::beginEdit(const QString& messageId, const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId))) viewModel_->beginEdit(*id, str(chatId));
}
void MessengerBridge::attachSample(const QString& chatId) {
    viewModel_->attachSample(str(chatId));
}
void MessengerBridge::cancelPending(const QString& chatId) {
    viewModel_->cancelPending(str(chatId));
}
void MessengerBridge::deleteMessageForMe(const QString& messageId, const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId)))
        viewModel_->deleteMessageForMe(*id, str(chatId));
}
void MessengerBridge::deleteMessageForEveryone(const QString& messageId, const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId)))
        viewModel_->deleteMessageForEveryone(*id, str(chatId));
}
void MessengerBridge::revealViewOnceMessage(const QString& messageId, const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId)))
        viewModel_->revealViewOnceMessage(*id, str(chatId));
}
void MessengerBridge::addReaction(const QString& reaction, const QString& messageId,
                                  const QString& chatId) {
    if (const auto id = Uuid::fromString(str(messageId)))
        viewModel_->addReaction(str(reaction), *id, str(chatId));
}
void MessengerBridge::attachStrippedImageData(const QByteArray& data, const QString& filename,
                                              const QString& chatId) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                         static_cast<std::size_t>(data.size()));
    viewModel_->attachStrippedImageData(bytes, str(filename), str(chatId));
}

QVariant MessengerBridge::clipboardText() const {
    const std::optional<std::string> text = viewModel_->clipboardText();
    return text ? QVariant(toQString(*text)) : QVariant();
}

QString MessengerBridge::sealEnvelope(const QString& plaintext, const QString& chatId) {
    const std::optional<std::string> envelope =
        viewModel_->sealEnvelope(str(plaintext), str(chatId));
    return envelope ? toQString(*envelope) : QString();
}

QString MessengerBridge::openEnvelope(const QString& envelope) {
    return toQString(viewModel_->openEnvelope(str(envelope)));
}

QString MessengerBridge::sampleContactBundle(const QString& alias) const {
    return toQString(viewModel_->sampleContactBundle(str(alias)));
}

}  // namespace halvorn::app
