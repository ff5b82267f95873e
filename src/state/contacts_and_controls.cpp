// Adding contacts and groups, and the operations on a conversation as a whole.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state/messenger_view_model.h"

namespace halvorn {
namespace {

// The first 8 characters of a fresh UUID's upper-case text form.
std::string freshIdSuffix() {
    return Uuid::random().toString().substr(0, 8);
}

}  // namespace

// True means a chat was opened, whether new or existing. Exceptions end here as a reported failure
// and false, so callers need no try block.
bool MessengerViewModel::addContact(std::string_view input, std::string_view nickname) {
    try {
        return addContactOrThrow(input, nickname);
    } catch (const std::exception& error) {
        reportFailure(error);
        return false;
    }
}

bool MessengerViewModel::addContactOrThrow(std::string_view input, std::string_view nickname) {
    // Parsing comes before any change, so input that makes it throw leaves the chat list as it
    // was.
    const ParsedContactBundle parsed = PQCryptoEngine::parseContactInput(input);

    for (const ChatThread& chat : chats_) {
        // The account id alone decides whether a contact is already known; a nickname typed for an
        // existing one is ignored.
        if (chat.accountId != parsed.accountId) continue;
        // Copied so that the calls below do not rely on the loop's reference into chats_.
        const std::string id = chat.id;
        const std::string name = chat.name;
        setNavigationPath({id});
        showToast("Opened existing chat with " + name);
        return true;
    }

    // The name comes from the trimmed nickname, then the bundle's alias, then the account id: one
    // ending in "7k2mq" gives "Contact 7k2mq". A nickname of blanks counts as none.
    const std::string_view trimmedNickname = text::trimmed(nickname);
    std::string name;
    if (!trimmedNickname.empty())
        name = trimmedNickname;
    else if (parsed.suggestedAlias)
        name = *parsed.suggestedAlias;  // as given, even when empty
    else
        name = "Contact " + text::lastGraphemes(parsed.accountId, 5);

    // Tells a full bundle from a bare account id; both the badge and the first system message
    // depend on it.
    const bool hasBundleKeys = parsed.mlkemPublicKey.has_value();
    ChatThread chat;
    chat.id = "chat-" + freshIdSuffix();
    chat.name = name;
    chat.initials = makeInitials(name);
    chat.accountId = parsed.accountId;
    // Kept for sealEnvelope, which passes it to the engine when sealing for this chat.
    chat.peerContactBundle = parsed.rawBundle;
    chat.isGroup = false;
    chat.algorithmBadge = hasBundleKeys ? "PQXDH Ready" : "PQ Account ID";
    chat.isVerified = false;
    chat.disappearingTimer = defaultTimer_;
    chat.ratchetCounter = 0;
    chat.safetyNumber = PQCryptoEngine::deriveSafetyNumber(cryptoEngine_->identity().mlkemPublicKey,
                                                           toBytes(parsed.accountId));
    chat.peerReplyPool = {
        "PQXDH session initialized. Safety Number ready to compare.",
        "Received via 5-hop PQ-Sphinx mixnet.",
    };
    chat.messages.push_back(makeSystemMessage(
        "System",
        hasBundleKeys ? "Added via PQ Contact Bundle (ML-KEM-1024 + X25519 keys imported). Verify "
                        "Safety Number out-of-band."
                      : "Added via PQ Account ID (" + text::firstGraphemes(parsed.accountId, 12) +
                            "...). Verify Safety Number before sharing secrets.",
        "PQ Handshake Ready"));
    // The chat is moved away here; the toast below uses the separate local name.
    openNewChat(std::move(chat));
    showToast("Added " + name);
    return true;
}

// Shared by addContact and createGroup; takes the finished record by value and moves it into the
// list.
void MessengerViewModel::openNewChat(ChatThread chat) {
    // New conversations start unpinned, unmuted, unarchived, unblocked and read (the
    // record's defaults), at the top of the list, opened.
    const std::string id = chat.id;
    // Shifts the existing chats down one row, so row numbers taken earlier no longer match.
    chats_.insert(chats_.begin(), std::move(chat));
    // Sent after the insertion and before navigation, so listeners know of the chat at row 0 by
    // the time it is opened.
    notifyChats(ChatsChange::chatInserted, id, std::nullopt, 0);
    setNavigationPath({id});
}

bool MessengerViewModel::createGroup(std::string_view name, std::string_view membersRaw) {
    try {
        return createGroupOrThrow(name, membersRaw);
    } catch (const std::exception& error) {
        reportFailure(error);
        return false;
    }
}

bool MessengerViewModel::createGroupOrThrow(std::string_view nameInput,
                                            std::string_view membersRaw) {
    const std::string name(text::trimmed(nameInput));
    // An empty name is answered with its own toast rather than an exception, and nothing has been
    // changed yet.
    if (name.empty()) {
        showToast("Enter a group name");
        return false;
    }

    // The user is always the first member; the typed names follow in order, duplicates included.
    std::vector<std::string> members{"You"};
    std::size_t start = 0;
    while (start <= membersRaw.size()) {
        // Without a further comma find() returns npos, which min() cuts to the length. This also
        // ends the loop, because start then becomes length + 1; npos + 1 would wrap to 0 and start
        // over. For "Ann, ,Bob" the ends are 3, 5 and 9, the blank piece is skipped, and the
        // members are You, Ann and Bob.
        const std::size_t end = std::min(membersRaw.find(',', start), membersRaw.size());
        const std::string_view piece = text::trimmed(membersRaw.substr(start, end - start));
        if (!piece.empty()) members.emplace_back(piece);
        start = end + 1;
    }
    // Only "You" is left when the input was empty or just commas and blanks; two placeholder peers
    // then fill the group.
    if (members.size() == 1) members = {"You", "Peer A", "Peer B"};

    std::string memberList;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) memberList += ", ";
        memberList += members[i];
    }

    ChatThread group;
    group.id = "grp-" + freshIdSuffix();
    group.name = name;
    group.initials = makeInitials(name);
    // Built from the group's own id: "grp-1A2B3C4D" gives "mls1grp-1a2b3c4d".
    group.accountId = "mls1" + text::lowercased(group.id);
    group.peerContactBundle = std::nullopt;
    group.isGroup = true;
    group.algorithmBadge = "PQ-MLS Group";
    group.isVerified = true;
    group.disappearingTimer = defaultTimer_;
    // Matches the "MLS Epoch #1" label below. A contact starts at 0, so the first resetPQRatchet
    // shows #1 there and #2 for a group.
    group.ratchetCounter = 1;
    group.safetyNumber = PQCryptoEngine::deriveSafetyNumber(
        cryptoEngine_->identity().mlkemPublicKey, toBytes(group.id));
    group.peerReplyPool = {
        "TreeKEM commit confirmed across " + std::to_string(members.size()) + " members.",
        "MLS Epoch updated with fresh ML-KEM-1024 path entropy.",
    };
    group.messages.push_back(makeSystemMessage(
        "PQ-MLS", "Created Hybrid PQ-MLS group (" + memberList + "). No static sender keys.",
        "MLS Epoch #1"));
    openNewChat(std::move(group));
    showToast("Created PQ-MLS group " + name);
    return true;
}

void MessengerViewModel::markChatRead(std::string_view chatId) {
    ChatThread* chat = findChat(chatId);
    // Written only when there is something to clear, so a read conversation stays quiet.
    if (chat == nullptr || chat->unreadCount < 1) return;
    chat->unreadCount = 0;
    notifyChats(ChatsChange::chatUpdated, std::string(chatId));
}

// updateChat's result is ignored here and in the similar methods below; only toggleBlock uses it.
void MessengerViewModel::toggleVerification(std::string_view chatId) {
    updateChat(chatId, [&](ChatThread& chat) { chat.isVerified = !chat.isVerified; });
}

// The label comes before the chat id, unlike in sealEnvelope's order of text and id only by name:
// both are string views, so swapped arguments still compile. The label is stored as given, without
// a check.
void MessengerViewModel::updateTimer(std::string_view label, std::string_view chatId) {
    updateChat(chatId, [&](ChatThread& chat) { chat.disappearingTimer = std::string(label); });
}

void MessengerViewModel::togglePin(std::string_view chatId) {
    updateChat(chatId, [&](ChatThread& chat) { chat.isPinned = !chat.isPinned; });
}

void MessengerViewModel::toggleMute(std::string_view chatId) {
    updateChat(chatId, [&](ChatThread& chat) { chat.isMuted = !chat.isMuted; });
}

void MessengerViewModel::toggleArchive(std::string_view chatId) {
    updateChat(chatId, [&](ChatThread& chat) { chat.isArchived = !chat.isArchived; });
}

// The assignment runs from right to left, so nowBlocked carries the new state out of the lambda
// for the toast.
void MessengerViewModel::toggleBlock(std::string_view chatId) {
    bool nowBlocked = false;
    const bool found = updateChat(
        chatId, [&](ChatThread& chat) { nowBlocked = chat.isBlocked = !chat.isBlocked; });
    if (!found) return;
    showToast(nowBlocked ? "Contact blocked" : "Contact unblocked");
}

void MessengerViewModel::resetPQRatchet(std::string_view chatIdView) {
    ChatThread* chat = findChat(chatIdView);
    if (chat == nullptr) return;
    const std::string chatId(chatIdView);
    // Incremented first, so the notice shows the new value: a counter of 4 gives "#5".
    const std::int64_t counter = ++chat->ratchetCounter;
    ChatMessage notice =
        makeSystemMessage("System",
                          "Forced ML-KEM-1024 + X25519 ratchet rotation complete (PCS Epoch #" +
                              std::to_string(counter) + ").",
                          "PQ Keys Rotated");
    // Taken before the notice is moved into the list, because the notification needs it
    // afterwards.
    const Uuid noticeId = notice.id;
    chat->messages.push_back(std::move(notice));
    // Computed before the first notification, after which the chat pointer is no longer used.
    const std::size_t row = chat->messages.size() - 1;
    notifyChats(ChatsChange::chatUpdated, chatId);
    notifyChats(ChatsChange::messageInserted, chatId, noticeId, row);
    showToast("PQ Ratchet rotated");
}

void MessengerViewModel::clearChatHistory(std::string_view chatId) {
    const auto index = chatIndex(chatId);
    if (!index) return;
    // The predicate matches every message; the chat itself stays in the list.
    removeMessages(*index, [](const ChatMessage&) { return true; });
    showToast("Chat history wiped");
}

void MessengerViewModel::deleteChat(std::string_view chatIdView) {
    // Copied first because the view may point into the very chat or navigation entry about to be
    // erased.
    const std::string chatId(chatIdView);
    removeChats([&](const ChatThread& chat) { return chat.id == chatId; });

    std::vector<std::string> path = navigationPath_;
    // Edits a copy and sets it only if the chat was on the path, so deleting some other chat
    // leaves navigation alone.
    if (std::erase(path, chatId) > 0) setNavigationPath(std::move(path));
    showToast("Conversation deleted");
}

std::optional<std::string> MessengerViewModel::sealEnvelope(std::string_view plaintext,
                                                            std::string_view chatId) {
    const ChatThread* chat = findChat(chatId);
    if (chat == nullptr) return std::nullopt;
    // Only a truly empty text is replaced by the default; blanks are sealed as typed.
    const std::string_view message = plaintext.empty() ? defaultEnvelopeText : plaintext;
    try {
        std::string envelope =
            cryptoEngine_->exportSealedEnvelope(message, chat->peerContactBundle);
        // Inside the try block, so a throw while copying also gives an absent result, even though
        // the envelope was made.
        copyWithAutoClear(envelope, "Sealed envelope copied");
        return envelope;
    } catch (const std::exception& error) {
        reportFailure(error);
        return std::nullopt;
    }
}

SecretText MessengerViewModel::openEnvelope(std::string_view envelope) {
    try {
        // The clipboard is read only when no envelope was passed in. The string is held in a local
        // because source is merely a view of it.
        const std::optional<std::string> pasted =
            envelope.empty() ? clipboard_.text() : std::nullopt;
        // With no clipboard text this falls back to the empty argument, and the engine decides
        // what to do with it.
        const std::string_view source = pasted ? std::string_view(*pasted) : envelope;
        SecretText message = cryptoEngine_->importSealedEnvelope(source);
        showToast("Decrypted with local ML-KEM-1024 key");
        return message;
    } catch (const std::exception& error) {
        // Shown where the message would have been, without a toast.
        return SecretText(std::string("Error: ") + error.what());
    }
}

// Failure gives an empty string without a toast, so callers must check for that.
std::string MessengerViewModel::exportContactBundle() const {
    try {
        return cryptoEngine_->exportContactBundle(localAlias_);
    } catch (const std::exception&) {
        return {};
    }
}

// Uses an engine from makeEngine() instead of cryptoEngine_, the one behind the user's own bundle.
// An empty result means failure.
std::string MessengerViewModel::sampleContactBundle(std::string_view alias) const {
    try {
        // Key generation fails only in the random source or the allocator; either
        // way the caller keeps what it had.
        return makeEngine()->exportContactBundle(alias);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace halvorn
