/*
 * Keeps a local copy of one conversation's record and composer entries, which the QML properties
 * read. A new bridge, a new id or a matching change notice rebuilds the copy from the state
 * object, compares it with the stored one and signals the differences. The field list macro from
 * the header drives both the copying and the comparing, so a field added there is handled here
 * too.
 */
#include "app/conversation.h"

#include <utility>

#include "app/qt_values.h"
#include "crypto/text.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;
using ChatsChange = MessengerViewModel::ChatsChange;

Conversation::Conversation(QObject* parent) : QObject(parent) {}

Conversation::~Conversation() {
    // The observer captures `this`, so the subscription ends while the members its callback
    // touches still exist.
    detach();
}

void Conversation::setBridge(MessengerBridge* bridge) {
    if (bridge_ == bridge) return;
    bridge_ = bridge;
    attach();
    emit bridgeChanged();
}

void Conversation::setChatId(const QString& chatId) {
    if (chatId_ == chatId) return;
    chatId_ = chatId;
    // The state's lookups and change notices use this std::string form, so it has to be set before
    // the two refreshes below.
    chatKey_ = chatId.toStdString();
    refreshRecord();
    refreshComposer();
    emit chatIdChanged();
}

// With a null bridge the refreshes still run, and reset the properties to their empty values.
void Conversation::attach() {
    detach();
    viewModel_ = bridge_ ? bridge_->viewModel() : nullptr;
    if (viewModel_)
        subscription_ = viewModel_->addObserver(
            [this](const MessengerViewModel::Change& change) { onChange(change); });
    refreshRecord();
    refreshComposer();
}

void Conversation::detach() {
    subscription_.reset();
    viewModel_.reset();
}

void Conversation::onChange(const MessengerViewModel::Change& change) {
    switch (change.field) {
        case Field::chats:
            // Message changes are let through as well, because the last message's text and time
            // are among the record's fields.
            if (change.chatsChange == ChatsChange::chatsReset || change.chatId == chatKey_)
                refreshRecord();
            return;
        case Field::pendingReplyByChat:
        case Field::pendingAttachmentByChat:
        case Field::editingMessageByChat:
            // A whole map assigned comes without a conversation.
            if (change.chatId.empty() || change.chatId == chatKey_) refreshComposer();
            return;
        default:
            return;
    }
}

void Conversation::refreshRecord() {
    const ChatThread* found = viewModel_ ? viewModel_->findThread(chatKey_) : nullptr;
    Record next;
    if (found) {
        // The value expressions in the field list refer to the record as `c`, so this name has to
        // stay.
        const ChatThread& c = *found;
#define HALVORN_CONVERSATION_FILL(qtType, name, value) next.name = value;
        HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_FILL)
#undef HALVORN_CONVERSATION_FILL
    }
    // Stored first and announced after, so every handler sees the whole new record.
    const bool existed = exists_;
    const Record previous = std::exchange(record_, std::move(next));
    exists_ = found != nullptr;
    if (exists_ != existed) emit existsChanged();
// Expands to one comparison per field: if unreadCount goes from 2 to 3 and the name stays,
// unreadCountChanged fires and nameChanged does not.
#define HALVORN_CONVERSATION_ANNOUNCE(qtType, name, value) \
    if (record_.name != previous.name) emit name##Changed();
    HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_ANNOUNCE)
#undef HALVORN_CONVERSATION_ANNOUNCE
}

void Conversation::refreshComposer() {
    // Starts from the defaults, so an entry that has left its map also clears its properties.
    Composer next;
    if (viewModel_) {
        const auto& replies = viewModel_->pendingReplyByChat();
        if (const auto it = replies.find(chatKey_); it != replies.end()) {
            next.hasReply = true;
            next.replySender = toQString(it->second.sender);
            next.replySnippet = toQString(it->second.snippet);
        }
        const auto& attachments = viewModel_->pendingAttachmentByChat();
        if (const auto it = attachments.find(chatKey_); it != attachments.end()) {
            next.hasAttachment = true;
            next.attachmentFilename = toQString(it->second.filename);
            next.attachmentCellCount = static_cast<double>(it->second.cellCount);
            next.attachmentId = toQString(it->second.id.toString());
        }
        const auto& edits = viewModel_->editingMessageByChat();
        if (const auto it = edits.find(chatKey_); it != edits.end()) {
            next.isEditing = true;
            next.editingText = toQString(it->second.text);
        }
    }
    if (next == composer_) return;
    composer_ = std::move(next);
    emit composerChanged();
}

bool Conversation::isBlank(const QString& text) const {
    return halvorn::text::trimmed(text.toStdString()).empty();
}

}  // namespace halvorn::app
