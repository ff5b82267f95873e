// Operations on single messages and on the composer state, the clipboard copy, image
// attachment and the once-a-second expiry sweep.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state/messenger_view_model.h"

namespace halvorn {

// Changes single messages, prepares what the composer will send next, copies text to the clipboard
// and clears out expired messages. Messages are looked up by id when an operation runs, so one
// that has gone meanwhile is simply not found. Replies and attachments wait per conversation until
// a send uses them up, while an entry left by beginEdit turns the next send into a call of
// commitEdit. Revealing a view-once message only sets a deadline; the expiry loop does the
// removing, and it holds the state object just for the length of one sweep.
void MessengerViewModel::deleteMessageForMe(const Uuid& messageId, std::string_view chatId) {
    const auto index = chatIndex(chatId);
    if (!index) return;
    removeMessages(*index, [&](const ChatMessage& m) { return m.id == messageId; });
    showToast("Message deleted locally");
}

// The message stays in the list as a tombstone, so rows do not shift. The deleted flag matters
// beyond display: updateMessageStatus checks it, and a delivery still under way cannot overwrite
// the status set here.
void MessengerViewModel::deleteMessageForEveryone(const Uuid& messageId, std::string_view chatId) {
    const bool found = updateMessage(chatId, messageId, [](ChatMessage& message) {
        message.text = "This message was deleted for everyone.";
        message.attachment.reset();
        message.replyQuote.reset();
        message.reactions.clear();
        message.isDeletedForEveryone = true;
        message.statusText = "Tombstone sent via PQ-Sphinx";
        message.stage = DeliveryStage::system;
    });
    if (found) showToast("Deleted for everyone");
}

// Reached from sendMessageOrThrow whenever the conversation has an editing entry, even with empty
// text. The entry goes on each path through here; if it stayed, every later send would be taken
// for an edit again.
void MessengerViewModel::commitEdit(std::string_view newText, std::string_view chatIdView) {
    const std::string chatId(chatIdView);
    const std::string_view trimmed = text::trimmed(newText);
    const auto entry = editingMessageByChat_.find(chatId);
    if (!trimmed.empty() && entry != editingMessageByChat_.end()) {
        // Copied out of the map, so the id does not depend on an iterator that erasing the entry
        // makes invalid.
        const Uuid editedId = entry->second.id;  // the entry is a snapshot: only its id counts
        const bool applied = updateMessage(chatId, editedId, [&](ChatMessage& message) {
            message.text = std::string(trimmed);
            message.isEdited = true;
        });
        if (applied) {
            setEditingMessage(chatId, std::nullopt);
            showToast("Message edited");
            return;
        }
    }
    // Empty text, no entry, or its message gone: the edit is cancelled quietly.
    setEditingMessage(chatId, std::nullopt);
}

// A view-once message is sent without an expiry, so the sweep leaves it alone until it is opened.
// Revealing gives it five seconds; with a sweep each second, it goes at the first one at or after
// that moment. A second reveal changes nothing and so cannot extend the time.
void MessengerViewModel::revealViewOnceMessage(const Uuid& messageId, std::string_view chatId) {
    updateMessage(chatId, messageId, [&](ChatMessage& message) {
        if (!message.isViewOnce || message.isRevealed) return false;
        message.isRevealed = true;
        message.expiresAt = wallNow() + std::chrono::seconds(5);
        return true;
    });
}

void MessengerViewModel::addReaction(std::string_view reaction, const Uuid& messageId,
                                     std::string_view chatId) {
    updateMessage(chatId, messageId, [&](ChatMessage& message) {
        // A reaction not used before gets an entry of zero from the map, so its first use counts
        // as 1.
        std::int64_t& count = message.reactions[std::string(reaction)];
        // The count is the only bound; it stops there rather than wrapping around.
        if (count < std::numeric_limits<std::int64_t>::max()) ++count;
    });
}

// The item is local-only in both cases; the setting decides just whether it also expires. A
// setting below one second means it stays until something replaces or removes it.
void MessengerViewModel::copyWithAutoClear(std::string_view text, std::string_view label) {
    const std::int64_t seconds = clipboardClearSeconds_;
    if (seconds < 1) {
        clipboard_.setText(std::string(text),
                           ClipboardItemOptions{.localOnly = true, .expiresAfter = std::nullopt});
        showToast(std::string(label) + " (local-only clipboard)");
        return;
    }
    // The clipboard layer removes the item when it expires, if it is still ours.
    clipboard_.setText(std::string(text), ClipboardItemOptions{
                                              .localOnly = true,
                                              .expiresAfter = std::chrono::seconds(seconds),
                                          });
    showToast(std::string(label) + " (auto-clears in " + std::to_string(seconds) + "s)");
}

// Rounds up to whole cells of 10240 bytes: 10240 bytes give 1, 10241 give 2 and 25000 give 3.
// Empty data would give 0, which the lower bound raises to 1.
std::int64_t MessengerViewModel::attachmentCellCount(std::int64_t cleanBytes) {
    const double cells = std::ceil(static_cast<double>(cleanBytes) / 10240.0);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(cells));
}

void MessengerViewModel::attachStrippedImageData(ByteView data, std::string_view filename,
                                                 std::string_view chatId) {
    try {
        // Stripping comes before anything is stored. If it throws, an attachment already waiting
        // in this conversation stays as it was and only the failure toast appears.
        const auto cleanBytes =
            static_cast<std::int64_t>(PQCryptoEngine::stripImageMetadata(data).size());
        // Only the summary travels with the next message; the bytes are dropped here.
        setPendingAttachment(std::string(chatId), AttachmentSummary{
                                                      .id = Uuid::random(),
                                                      .filename = std::string(filename),
                                                      .cleanBytes = cleanBytes,
                                                      .cellCount = attachmentCellCount(cleanBytes),
                                                  });
        showToast("Image EXIF/GPS stripped & padded");
    } catch (const std::exception& error) {
        reportFailure(error);
    }
}

void MessengerViewModel::replyTo(const Uuid& messageId, std::string_view chatIdView) {
    ChatThread* chat = findChat(chatIdView);
    if (chat == nullptr) return;
    const ChatMessage* message = findMessage(*chat, messageId);
    if (message == nullptr) return;
    // The quote is a copy taken now: a later edit or deletion of the quoted message does not
    // change it. The snippet is cut between graphemes, so a character made of several bytes is not
    // split. A reply already waiting is replaced.
    setPendingReply(
        std::string(chatIdView),
        ReplyQuote{message->senderName, text::firstGraphemes(message->text, replySnippetLength)});
}

// The stored copy is a snapshot and can go stale while the user types; commitEdit takes only its
// id and looks up the live message.
void MessengerViewModel::beginEdit(const Uuid& messageId, std::string_view chatIdView) {
    ChatThread* chat = findChat(chatIdView);
    if (chat == nullptr) return;
    const ChatMessage* message = findMessage(*chat, messageId);
    if (message == nullptr) return;
    setEditingMessage(std::string(chatIdView), *message);
}

void MessengerViewModel::attachSample(std::string_view chatId) {
    // Stored under the id as given, as a real attachment is.
    setPendingAttachment(std::string(chatId), AttachmentSummary{
                                                  .id = Uuid::random(),
                                                  .filename = std::string(sampleAttachmentFilename),
                                                  .cleanBytes = sampleAttachmentBytes,
                                                  .cellCount = sampleAttachmentCells,
                                              });
}

// Unlike a send, which leaves the edit entry alone, this drops all three entries. The view-once
// switch is one field for the whole composer, not one per conversation, so it goes off everywhere.
void MessengerViewModel::cancelPending(std::string_view chatIdView) {
    dropComposerEntries(std::string(chatIdView), {.reply = true, .attachment = true, .edit = true});
    setViewOnceComposerEnabled(false);
}

void MessengerViewModel::startEphemeralExpiryLoop() {
    // Cancelling the earlier task first means that a restart does not leave two loops sweeping
    // side by side.
    if (expiryTimerTask_) expiryTimerTask_->cancel();
    expiryTimerTask_ = expiryLoop(weak_from_this(), scheduler_);
}

Task MessengerViewModel::expiryLoop(std::weak_ptr<MessengerViewModel> weakSelf,
                                    Scheduler& scheduler) {
    for (;;) {
        // A cancellation ends the sleep early and the loop with it.
        if (!co_await sleepFor(scheduler, 1.0)) co_return;
        // The strong reference lives for one round and is released before the next sleep. Held
        // across the sleep, it would keep the state object alive for as long as the loop runs.
        const auto self = weakSelf.lock();
        if (!self) co_return;
        self->runExpirySweep();
    }
}

void MessengerViewModel::runExpirySweep() {
    const Date now = wallNow();
    setNowDate(now);
    // One reading of the clock judges every message in the sweep. A message due exactly now is
    // removed, and one without an expiry stays.
    const auto isDue = [now](const ChatMessage& m) { return m.expiresAt && *m.expiresAt <= now; };
    const std::size_t chatCount = chats_.size();
    for (std::size_t i = 0; i < chatCount && i < chats_.size(); ++i) {
        if (removeMessages(i, isDue) == 0) continue;
        // A conversation that lost messages loses its pending edit too, whichever
        // message was being edited.
        setEditingMessage(chats_[i].id, std::nullopt);
    }
}

}  // namespace halvorn
