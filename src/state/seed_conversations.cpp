// The demonstration conversations the vaults start with. Every call builds new
// values: fresh message ids, and safety numbers derived from the identity given.
#include <utility>

#include "crypto/bytes.h"
#include "state/messenger_view_model.h"

namespace halvorn {
namespace {

// The thread's contact has no key of its own here: the number comes from this engine's ML-KEM
// public key and the bytes of the tag. The tag is all that differs between threads of one vault,
// so each thread passes its own.
std::string safetyNumberFor(const PQCryptoEngine& engine, std::string_view seedTag) {
    return PQCryptoEngine::deriveSafetyNumber(engine.identity().mlkemPublicKey, toBytes(seedTag));
}

// Four strings in a row are taken by position, so swapping two of them still compiles: sender,
// text, time, status. They are taken by value and moved into the message, which spares a second
// copy of temporaries.
ChatMessage seedMessage(bool isOutgoing, std::string senderName, std::string text,
                        std::string timestamp, std::string statusText,
                        std::map<std::string, std::int64_t> reactions = {},
                        std::optional<std::string> cryptoProofNote = std::nullopt) {
    ChatMessage message;
    // Ids are drawn anew on each call, so an id remembered from an earlier build of the same
    // conversation matches nothing in the next one.
    message.id = Uuid::random();
    message.isOutgoing = isOutgoing;
    message.senderName = std::move(senderName);
    message.text = std::move(text);
    message.timestamp = std::move(timestamp);
    message.statusText = std::move(statusText);
    // Set for incoming and outgoing messages alike; statusText is separate wording, and nothing
    // here keeps the two in step.
    message.stage = DeliveryStage::delivered;
    message.reactions = std::move(reactions);
    message.cryptoProofNote = std::move(cryptoProofNote);
    return message;
}

}  // namespace

// openPrimaryVault() calls this before it changes any state, so an exception thrown while building
// leaves the loaded vault as it was. It asks for a new set only when another vault mode is active,
// since replacing the chats would drop what was written in them.
std::vector<ChatThread> MessengerViewModel::makePrimaryChats(const PQCryptoEngine& engine) {
    std::vector<ChatThread> chats;
    chats.reserve(3);

    ChatThread elena;
    // The application tests open and write to this conversation by this id, so renaming it means
    // changing them too.
    elena.id = "chat-elena";
    elena.name = "Elena Vance";
    elena.initials = "EV";
    elena.accountId = "hvn1elena88v4q9r2t6w0y3z7a5c8e2g4k9m1n3p5";
    elena.isGroup = false;
    elena.algorithmBadge = "PQ Ratchet";
    elena.isVerified = true;
    elena.disappearingTimer = "24h";
    // Written by hand to fit the messages below: their status texts say #40 and #41, so the
    // counter stands at 42. The group thread does the same with epoch #18 and 19. Change the texts
    // and the counter together.
    elena.ratchetCounter = 42;
    elena.safetyNumber = safetyNumberFor(engine, "elena-vance");
    elena.peerReplyPool = {
        "Confirmed \u2014 received via 5-hop PQ-Sphinx. Safety Number matches on my end.",
        "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly.",
    };
    // Messages are appended oldest first, 09:14 before 09:16. The times are plain display text, so
    // nothing here would sort them.
    elena.messages.push_back(seedMessage(false, "Elena Vance",
                                         "Switched our session to 16 KB Stateless PQ-Sphinx cells. "
                                         "Zero metadata on the operator chain.",
                                         "09:14", "Delivered (PQ Ratchet #40)",
                                         {{"\U0001F512", 1}}));
    // The proof note is the last optional argument, so reactions have to be spelled out before it
    // can be given.
    elena.messages.push_back(seedMessage(
        true, "You", "Verified your 60-digit Safety Number out-of-band. APNs push is disabled.",
        "09:16", "Delivered (PQ Ratchet #41)", {{"\U0001F44D", 1}},
        "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \u2022 16 KB cell"));
    elena.isPinned = true;
    elena.unreadCount = 0;
    // The move empties the local thread, so every field must be set before this point; a later
    // change to it would not reach the list.
    chats.push_back(std::move(elena));

    ChatThread kaito;
    kaito.id = "chat-kaito";
    kaito.name = "Kaito_Relay";
    kaito.initials = "KR";
    kaito.accountId = "hvn1kaito29d4f7h2j5k8m0p3r6t9w2y5z8a4c7e";
    kaito.isGroup = false;
    kaito.algorithmBadge = "PQXDH";
    kaito.isVerified = false;
    kaito.disappearingTimer = "1h";
    kaito.ratchetCounter = 4;
    kaito.safetyNumber = safetyNumberFor(engine, "kaito-relay");
    kaito.peerReplyPool = {
        "Ready whenever you verify my Safety Number out-of-band.",
        "Ack via ephemeral swarm dropbox (TTL 1h).",
    };
    kaito.messages.push_back(seedMessage(
        false, "Kaito_Relay",
        "First PQXDH message delivered. Check my Safety Number QR before sending sensitive drafts.",
        "08:51", "Delivered (PQXDH Init)"));
    kaito.isPinned = false;
    // Matches the single incoming message above. The count is not derived from the messages, so
    // adding one does not raise it.
    kaito.unreadCount = 1;
    chats.push_back(std::move(kaito));

    ChatThread mls;
    mls.id = "chat-mls";
    mls.name = "Signal-Zero Research";
    mls.initials = "SZ";
    mls.accountId = "mls1signalzero84c92a71f";
    mls.isGroup = true;
    mls.algorithmBadge = "PQ-MLS Group";
    mls.isVerified = true;
    mls.disappearingTimer = "7d";
    mls.ratchetCounter = 19;
    mls.safetyNumber = safetyNumberFor(engine, "signal-zero-mls");
    // A reply is a bare string with no sender field, so in this group the speaker's name is
    // written into the text in brackets.
    mls.peerReplyPool = {
        "[Dr. Patel] PQ-MLS epoch commit verified by swarm quorum.",
        "[Nadia] Checked the zk-STARK mixing proofs for epoch #48,219 \u2014 all valid.",
    };
    mls.messages.push_back(seedMessage(false, "Dr. Patel",
                                       "TreeKEM group epoch rotated with X25519 + ML-KEM-1024 path "
                                       "secrets. No static sender keys.",
                                       "Yesterday", "MLS Epoch #18", {{"\u26A1", 2}}));
    mls.isPinned = false;
    mls.unreadCount = 0;
    chats.push_back(std::move(mls));

    return chats;
}

// Runs on each duress unlock, so anything changed in these threads is gone at the next one. It is
// given the same engine as the primary set, and its thread ids overlap with none of that set's.
std::vector<ChatThread> MessengerViewModel::makeDecoyChats(const PQCryptoEngine& engine) {
    std::vector<ChatThread> chats;
    chats.reserve(2);

    ChatThread hike;
    hike.id = "decoy-hike";
    hike.name = "Sam (Weekend Hike)";
    hike.initials = "SH";
    hike.accountId = "hvn1decoy1234567890abcdef";
    hike.isGroup = false;
    hike.algorithmBadge = "PQ Ratchet";
    hike.isVerified = true;
    hike.disappearingTimer = "Off";
    hike.ratchetCounter = 6;
    hike.safetyNumber = safetyNumberFor(engine, "decoy-sam");
    hike.peerReplyPool = {"Sounds good, see you at the trailhead at 8am!"};
    hike.messages.push_back(
        seedMessage(false, "Sam (Weekend Hike)",
                    "Trailhead parking opens at 07:30. Bringing extra water and snacks.",
                    "Yesterday", "Delivered"));
    hike.isPinned = false;
    hike.unreadCount = 0;
    chats.push_back(std::move(hike));

    ChatThread grocery;
    grocery.id = "decoy-grocery";
    grocery.name = "Grocery List";
    grocery.initials = "GL";
    grocery.accountId = "mls1decoygrocery";
    grocery.isGroup = true;
    grocery.algorithmBadge = "PQ-MLS Group";
    grocery.isVerified = true;
    grocery.disappearingTimer = "Off";
    grocery.ratchetCounter = 2;
    grocery.safetyNumber = safetyNumberFor(engine, "decoy-grocery");
    grocery.peerReplyPool = {"Added coffee beans to the list."};
    // In a group the sender differs from the thread's name; in the one-to-one threads the two are
    // the same.
    grocery.messages.push_back(seedMessage(
        false, "Household", "Oat milk, apples, sourdough, olive oil.", "Mon", "Delivered"));
    grocery.isPinned = false;
    grocery.unreadCount = 0;
    chats.push_back(std::move(grocery));

    return chats;
}

}  // namespace halvorn
