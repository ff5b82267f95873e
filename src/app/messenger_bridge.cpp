/*
 * Exposes the shared view model to QML: operations convert their arguments and forward them, and
 * readers convert the results back to Qt types. The constructor builds the chat list on the same
 * view model and then subscribes to its changes. Each change passes through onChange(), which
 * emits the matching Qt signal where the field has one here and then checks the privacy blur. The
 * last blur state is kept to notice when it flips.
 */
#include "app/messenger_bridge.h"

#include <QPointer>
#include <chrono>

#include "app/qt_values.h"
#include "crypto/text.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;

namespace {

// The result is UTF-8, so "é" becomes the two bytes C3 A9.
std::string str(const QString& text) {
    return text.toStdString();
}

// Turns the cases of an enum into {key, title} maps in the order of its case list: the key is the
// case's name, the title its raw value. An enum used here needs an EnumCases entry.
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
    // The bridge is the list's parent, so Qt deletes the list along with it.
    chatList_ = new ChatListModel(viewModel_, this);
    // Read before subscribing, so the first change is compared with the true starting state.
    lastPrivacyBlurred_ = viewModel_->isPrivacyBlurred();
    // The callback holds a plain `this`, so the subscription is kept as a member and not handed
    // out.
    subscription_ = viewModel_->addObserver(
        [this](const MessengerViewModel::Change& change) { onChange(change); });
}

MessengerBridge::~MessengerBridge() = default;

void MessengerBridge::onChange(const MessengerViewModel::Change& change) {
    switch (change.field) {
// The field's access word picks the macro that handles it. An assignable field called foo becomes
// a case for Field::foo that emits fooChanged() and breaks.
#define HALVORN_BRIDGE_EMIT(name, setter, type, qtType, access, initial) \
    HALVORN_BRIDGE_EMIT_##access(name)
#define HALVORN_BRIDGE_EMIT_assignable(name) \
    case Field::name:                        \
        emit name##Changed();                \
        break;
// Fields changed through operations are announced in the same way as assignable ones.
#define HALVORN_BRIDGE_EMIT_operations(name) HALVORN_BRIDGE_EMIT_assignable(name)
// Expands to nothing. A field with a hand-written case below must get none from the list, since
// two cases for one value do not compile.
#define HALVORN_BRIDGE_EMIT_own(name)
        HALVORN_PUBLISHED_FIELDS(HALVORN_BRIDGE_EMIT)
#undef HALVORN_BRIDGE_EMIT
#undef HALVORN_BRIDGE_EMIT_assignable
#undef HALVORN_BRIDGE_EMIT_operations
#undef HALVORN_BRIDGE_EMIT_own
        case Field::cryptoEngine:
            // IdentityPresenter listens to this signal to announce its account ID, words and
            // bundle again.
            emit cryptoEngineChanged();
            break;
        // The list models and the conversation objects follow these themselves.
        case Field::chats:
        case Field::pendingReplyByChat:
        case Field::pendingAttachmentByChat:
        case Field::editingMessageByChat:
            break;
    }
    // Runs after every change, whichever field it was, so the blur signal needs no list of the
    // fields behind it. The cases above must therefore break and not return.
    refreshPrivacyBlur();
}

void MessengerBridge::refreshPrivacyBlur() {
    const bool blurred = viewModel_->isPrivacyBlurred();
    if (blurred == lastPrivacyBlurred_) return;
    // Stored before the signal, so a handler that sets off another change is compared with the new
    // state and the signal is not repeated.
    lastPrivacyBlurred_ = blurred;
    emit isPrivacyBlurredChanged();
}

// ---- fields -------------------------------------------------------------------------

QString MessengerBridge::accountId() const {
    const auto& engine = viewModel_->cryptoEngine();
    // Empty while there is no engine.
    return engine ? toQString(engine->identity().accountId) : QString();
}
QVariantList MessengerBridge::inboxFilters() const {
    return caseList<InboxFilter>();
}
QVariantList MessengerBridge::presets() const {
    return caseList<AnonymityPreset>();
}
QVariantList MessengerBridge::mixHops() const {
    QVariantList list;
    for (const MixHopInfo& hop : viewModel_->mixHops())
        list.append(QVariantMap{{QStringLiteral("id"), static_cast<qlonglong>(hop.id)},
                                {QStringLiteral("role"), toQString(hop.role)},
                                {QStringLiteral("endpoint"), toQString(hop.endpoint)}});
    return list;
}
bool MessengerBridge::hasToast() const {
    return viewModel_->toastMessage().has_value();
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
    // Nothing is emitted here or in the similar calls below: QML hears of an effect when the view
    // model reports a change to onChange().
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
    // The label comes before the chat ID. Both are strings, so swapping them would still compile.
    viewModel_->updateTimer(str(label), str(chatId));
}
void MessengerBridge::resetPQRatchet(const QString& chatId) {
    viewModel_->resetPQRatchet(str(chatId));
}
void MessengerBridge::clearChatHistory(const QString& chatId) {
    viewModel_->clearChatHistory(str(chatId));
}
bool MessengerBridge::sendMessage(const QString& text, const QString& chatId) {
    // The result goes straight back to the caller, as it does for addContact() and createGroup().
    return viewModel_->sendMessage(str(text), str(chatId));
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
    // The guarded pointer lets the callback outlive the bridge; if the bridge is gone, the outcome
    // is dropped.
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

QString MessengerBridge::firstCharacters(const QString& text, int count) const {
    // Negative counts have to stop here: cast to std::size_t, -1 would turn into the largest
    // possible count.
    if (count <= 0) return {};
    return toQString(text::firstGraphemes(str(text), static_cast<std::size_t>(count)));
}

void MessengerBridge::replyTo(const QString& messageId, const QString& chatId) {
    // Text that is no valid ID makes the call do nothing, and the caller is not told. The other
    // operations on a message below work the same way.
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
    // Built on the array's own buffer, which is sure to last only until this call returns. The
    // cast is needed because QByteArray stores char.
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                         static_cast<std::size_t>(data.size()));
    viewModel_->attachStrippedImageData(bytes, str(filename), str(chatId));
}

QVariant MessengerBridge::clipboardText() const {
    const std::optional<std::string> text = viewModel_->clipboardText();
    // An invalid QVariant reaches QML as undefined, which keeps "no text" apart from an empty
    // string.
    return text ? QVariant(toQString(*text)) : QVariant();
}

QString MessengerBridge::sealEnvelope(const QString& plaintext, const QString& chatId) {
    const std::optional<std::string> envelope =
        viewModel_->sealEnvelope(str(plaintext), str(chatId));
    // A missing envelope becomes an empty string, so callers test for emptiness and not for
    // undefined as with clipboardText().
    return envelope ? toQString(*envelope) : QString();
}

QString MessengerBridge::openEnvelope(const QString& envelope) {
    // Converted within one expression, so a result returned by value is still alive while its view
    // is read.
    return toQString(viewModel_->openEnvelope(str(envelope)).view());
}

QString MessengerBridge::sampleContactBundle(const QString& alias) const {
    return toQString(viewModel_->sampleContactBundle(str(alias)));
}

}  // namespace halvorn::app
