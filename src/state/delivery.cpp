// Sending, the simulated delivery and the cover-traffic loop.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state/messenger_view_model.h"

namespace halvorn {

bool MessengerViewModel::sendMessage(std::string_view text, std::string_view chatId) {
    bool appended = false;
    try {
        return sendMessageOrThrow(text, std::string(chatId), appended);
    } catch (const std::exception& error) {
        // Before the message is appended nothing has changed; after, it was sent.
        reportFailure(error);
        return appended;
    }
}

bool MessengerViewModel::sendMessageOrThrow(std::string_view text, const std::string& chatId,
                                            bool& appended) {
    // A pending edit takes the composer's text instead.
    if (editingMessageByChat_.contains(chatId)) {
        commitEdit(text, chatId);
        return true;
    }
    // Nothing to send, or nowhere to send it: silently nothing.
    const std::string trimmed(text::trimmed(text));
    std::optional<AttachmentSummary> attachment;
    if (const auto found = pendingAttachmentByChat_.find(chatId);
        found != pendingAttachmentByChat_.end())
        attachment = found->second;
    if (trimmed.empty() && !attachment) return false;
    const ChatThread* chat = findChat(chatId);
    if (chat == nullptr) return false;
    // Nothing is consumed by a refusal, here or when sealing fails below: the reply,
    // the attachment and the view-once switch go only with a message that is sent.
    if (chat->isBlocked) {
        showToast("Unblock this contact before sending");
        return false;
    }
    const std::string body = trimmed.empty() ? "(Encrypted EXIF-stripped attachment)" : trimmed;
    std::optional<ReplyQuote> reply;
    if (const auto found = pendingReplyByChat_.find(chatId); found != pendingReplyByChat_.end())
        reply = found->second;
    const bool viewOnce = viewOnceComposerEnabled_;

    // A bundle that no longer parses seals to our own keys instead, silently.
    std::optional<crypto::MLKEM1024PublicKey> peerMlkemKey;
    std::optional<crypto::X25519PublicKey> peerX25519Key;
    if (chat->peerContactBundle) {
        try {
            ParsedContactBundle parsed =
                PQCryptoEngine::parseContactInput(*chat->peerContactBundle);
            peerMlkemKey = std::move(parsed.mlkemPublicKey);
            peerX25519Key = std::move(parsed.x25519PublicKey);
        } catch (const CryptoError&) {
        }
    }

    // Sealing proves the keys work and yields the numbers shown; the cell
    // itself goes nowhere.
    HybridSealedCell cell;
    try {
        cell = cryptoEngine_->sealHybridCell(body, peerMlkemKey, peerX25519Key);
    } catch (const CryptoError& error) {
        showToast(error.description());
        return false;
    }

    // A new ratchet epoch, and the lifetime the conversation's timer gives (none
    // for a view-once message, whose clock starts when it is opened). Everything is
    // made before the conversation changes, so a failure here leaves it as it was.
    ChatThread& target = chats_[*chatIndex(chatId)];  // sealing told no observer anything
    const std::int64_t counter = target.ratchetCounter + 1;
    DeliveryTicket ticket{
        .messageId = Uuid::random(),
        .chatId = chatId,
        .timerLabel = target.disappearingTimer,
        .counter = counter,
        .replyPool = target.peerReplyPool,
        .replySender = target.isGroup ? std::string("Peer Member") : target.name,
    };
    ChatMessage message;
    message.id = ticket.messageId;
    message.isOutgoing = true;
    message.senderName = "You";
    message.text = body;
    message.timestamp = localTimeHHmm();
    message.statusText =
        "Local PoW (" + std::to_string(cell.powElapsedMs) + "ms) + ML-KEM-1024 Sealed...";
    message.stage = DeliveryStage::mixing;
    message.replyQuote = std::move(reply);
    message.attachment = std::move(attachment);
    message.cryptoProofNote = "CryptoKit ML-KEM-1024 (" +
                              std::to_string(cell.mlkemCiphertextBytes) +
                              "B ct) + X25519 \u2022 16 KB cell";
    message.expiresAt = viewOnce ? std::nullopt : expiryFromNow(target.disappearingTimer);
    message.isViewOnce = viewOnce;
    message.isRevealed = !viewOnce;
    message.isDeletedForEveryone = false;
    message.isEdited = false;
    target.messages.push_back(std::move(message));
    target.ratchetCounter = counter;
    appended = true;
    const std::size_t row = target.messages.size() - 1;
    notifyChats(ChatsChange::chatUpdated, chatId);
    notifyChats(ChatsChange::messageInserted, chatId, ticket.messageId, row);

    // Sent: what the composer held for it is used up.
    setViewOnceComposerEnabled(false);
    dropComposerEntries(chatId, {.reply = true, .attachment = true});

    // The cell itself is not kept: the delivery plays out with the figures alone.
    deliveryTask(weak_from_this(), scheduler_, std::move(ticket));
    return true;
}

Task MessengerViewModel::deliveryTask(std::weak_ptr<MessengerViewModel> weakSelf,
                                      Scheduler& scheduler, DeliveryTicket ticket) {
    // Held strongly from here on: the delivery finishes even if every screen let go.
    const auto self = weakSelf.lock();
    if (!self) co_return;

    // Deliveries are never cancelled; each step looks its message up again, so one
    // deleted, expired or replaced meanwhile is skipped and the timeline goes on.
    for (std::int64_t hop = 0; hop < 5; ++hop) {
        self->setActiveMixHopIndex(hop);
        if (hop == 1)
            self->updateMessageStatus(ticket.messageId, ticket.chatId,
                                      "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", DeliveryStage::mixing);
        else if (hop == 4)
            self->updateMessageStatus(ticket.messageId, ticket.chatId,
                                      "Mixing Hop 5/5 (Poisson Delay)...", DeliveryStage::mixing);
        co_await sleepFor(scheduler, 0.36);
    }

    self->setActiveMixHopIndex(0);
    self->updateMessageStatus(ticket.messageId, ticket.chatId,
                              "In Ephemeral Swarm (TTL " + ticket.timerLabel + ")",
                              DeliveryStage::swarm);
    co_await sleepFor(scheduler, 0.65);

    const std::string counter = std::to_string(ticket.counter);
    self->updateMessageStatus(ticket.messageId, ticket.chatId,
                              self->readReceiptsEnabled_
                                  ? "Read \u2022 PQ Ratchet #" + counter
                                  : "Delivered (PQ Ratchet #" + counter + ")",
                              DeliveryStage::delivered);
    co_await sleepFor(scheduler, 0.9);

    self->deliverPeerAnswer(ticket);
}

void MessengerViewModel::deliverPeerAnswer(const DeliveryTicket& ticket) {
    const auto index = chatIndex(ticket.chatId);
    if (!index) return;
    ChatThread& chat = chats_[*index];
    if (chat.isBlocked) return;
    // Every creator of conversations gives a non-empty pool; a conversation that came
    // in through setChats without one gets no answer rather than a read past the end.
    if (ticket.replyPool.empty()) return;

    const std::size_t pick = static_cast<std::size_t>(
        ticket.counter % static_cast<std::int64_t>(ticket.replyPool.size()));

    ChatMessage answer;
    answer.id = Uuid::random();
    answer.isOutgoing = false;
    answer.senderName = ticket.replySender;
    answer.text = ticket.replyPool[pick];
    answer.timestamp = localTimeHHmm();
    answer.statusText = "Delivered (PQ Ratchet #" + std::to_string(ticket.counter + 1) + ")";
    answer.stage = DeliveryStage::delivered;
    answer.cryptoProofNote = "Simulated Peer Reply";
    answer.expiresAt = expiryFromNow(chat.disappearingTimer);
    const Uuid answerId = answer.id;
    chat.messages.push_back(std::move(answer));
    const std::size_t row = chat.messages.size() - 1;

    const bool isOpen = std::find(navigationPath_.begin(), navigationPath_.end(), ticket.chatId) !=
                        navigationPath_.end();
    if (!isOpen) ++chat.unreadCount;

    notifyChats(ChatsChange::messageInserted, ticket.chatId, answerId, row);
    if (!isOpen) notifyChats(ChatsChange::chatUpdated, ticket.chatId);
}

void MessengerViewModel::updateMessageStatus(const Uuid& messageId, std::string_view chatId,
                                             std::string status, DeliveryStage stage) {
    updateMessage(chatId, messageId, [&](ChatMessage& message) {
        if (message.isDeletedForEveryone) return false;  // tombstones keep their own status
        message.statusText = std::move(status);
        message.stage = stage;
        return true;
    });
}

void MessengerViewModel::startCoverTrafficLoop() {
    if (coverTimerTask_) coverTimerTask_->cancel();
    coverTimerTask_ = coverTrafficLoop(weak_from_this(), scheduler_);
}

Task MessengerViewModel::coverTrafficLoop(std::weak_ptr<MessengerViewModel> weakSelf,
                                          Scheduler& scheduler) {
    for (;;) {
        if (co_await thisTaskCancelled()) co_return;
        // A sleep cut short by cancellation is ignored like any failed sleep: this
        // round still counts, and the check above ends the task afterwards.
        co_await sleepFor(scheduler, 2.4);
        const auto self = weakSelf.lock();
        if (!self) co_return;
        self->setCoverCellsSent(self->coverCellsSent_ +
                                (self->preset_ == AnonymityPreset::max ? 2 : 1));
    }
}

}  // namespace halvorn
