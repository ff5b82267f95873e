/*
 * Serves the conversation screen from two cached groups, the header fields and the composer
 * entries. The observer on the state object routes a change notice to the group it can affect and
 * drops the rest. A refresh builds a fresh group, compares it as a whole and emits that group's
 * single signal only on a difference. Both groups are rebuilt when the bridge or the chat id
 * changes.
 */
#include "app/conversation_controller.h"

#include "app/qt_values.h"
#include "crypto/text.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;
using ChatsChange = MessengerViewModel::ChatsChange;

ConversationController::ConversationController(QObject* parent) : QObject(parent) {}

ConversationController::~ConversationController() {
    // Ends the observer before the members go, since its callback uses them through `this`.
    detach();
}

void ConversationController::setBridge(MessengerBridge* bridge) {
    if (bridge_ == bridge) return;
    bridge_ = bridge;
    attach();
    emit bridgeChanged();
}

void ConversationController::setChatId(const QString& chatId) {
    if (chatId_ == chatId) return;
    chatId_ = chatId;
    // Both refreshes look up by this key, so it is converted before they run.
    chatKey_ = chatId.toStdString();
    refreshThread();
    refreshComposer();
    emit chatIdChanged();
}

void ConversationController::attach() {
    // Drops the old subscription first, so notices from the previous state object cannot arrive
    // once the new one is in place.
    detach();
    // The shared pointer keeps the state object alive while this object observes it, even if the
    // bridge is destroyed meanwhile.
    viewModel_ = bridge_ ? bridge_->viewModel() : nullptr;
    if (viewModel_)
        subscription_ = viewModel_->addObserver(
            [this](const MessengerViewModel::Change& change) { onChange(change); });
    refreshThread();
    refreshComposer();
}

void ConversationController::detach() {
    subscription_.reset();
    viewModel_.reset();
}

void ConversationController::onChange(const MessengerViewModel::Change& change) {
    switch (change.field) {
        case Field::chats:
            // Message rows are the list model's; they never change the header.
            if (change.chatsChange == ChatsChange::messageInserted ||
                change.chatsChange == ChatsChange::messageUpdated ||
                change.chatsChange == ChatsChange::messageRemoved)
                return;
            // A reset may have replaced this conversation, so it refreshes whatever id the notice
            // carries; other changes have to match the key.
            if (change.chatsChange == ChatsChange::chatsReset || change.chatId == chatKey_)
                refreshThread();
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

void ConversationController::refreshThread() {
    // Stays at its defaults when no conversation has the id, which makes `exists` false and
    // empties the header.
    Thread next;
    if (const ChatThread* chat = viewModel_ ? viewModel_->findThread(chatKey_) : nullptr) {
        next.exists = true;
        next.name = toQString(chat->name);
        next.algorithmBadge = toQString(chat->algorithmBadge);
        next.isVerified = chat->isVerified;
        next.isGroup = chat->isGroup;
        next.isBlocked = chat->isBlocked;
        next.disappearingTimer = toQString(chat->disappearingTimer);
    }
    if (next == thread_) return;
    // Stored before the signal, so handlers that read the properties get the new values.
    thread_ = std::move(next);
    emit threadChanged();
}

void ConversationController::refreshComposer() {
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
            next.attachmentCellCount = it->second.cellCount;
            next.attachmentId = toQString(it->second.id.toString());
        }
        const auto& edits = viewModel_->editingMessageByChat();
        if (const auto it = edits.find(chatKey_); it != edits.end()) {
            next.isEditing = true;
            next.editingText = toQString(it->second.text);
        }
    }
    // One signal covers the whole group, so setting a reply also makes bindings on the attachment
    // and editing properties evaluate again.
    if (next == composer_) return;
    composer_ = std::move(next);
    emit composerChanged();
}

bool ConversationController::isBlank(const QString& text) const {
    return halvorn::text::trimmed(text.toStdString()).empty();
}

}  // namespace halvorn::app
