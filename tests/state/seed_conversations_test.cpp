// The demonstration conversations: exact texts, order and derivations.
#include <gtest/gtest.h>

#include "state/messenger_view_model.h"

namespace halvorn {
namespace {

using VM = MessengerViewModel;

// Compares the built-in conversations with their expected fields, calling the view model's static
// builders directly, without creating a view model. Each builder takes a crypto engine, whose
// identity feeds the safety numbers. Two engines are shared by the whole suite: the first serves
// each test, and the second is there to show what changes under another identity. The tests only
// read from the engines, so they can run in any order.
class SeedConversations : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, not before each one, so the tests see the same two
    // identities. A test that altered an engine would affect those after it.
    static void SetUpTestSuite() {
        engineA = new PQCryptoEngine();
        engineB = new PQCryptoEngine();
    }
    static void TearDownTestSuite() {
        delete engineA;
        delete engineB;
    }
    // Static because the suite-level hooks are static and have no fixture object to work on.
    static inline PQCryptoEngine* engineA = nullptr;
    static inline PQCryptoEngine* engineB = nullptr;
};

TEST_F(SeedConversations, PrimarySetHasTheThreeConversationsInOrderWithTheirExactContent) {
    const auto chats = VM::makePrimaryChats(*engineA);
    // Stops the test on a wrong count, since the fixed indexes below would otherwise read past the
    // end.
    ASSERT_EQ(chats.size(), 3u);

    const ChatThread& elena = chats[0];
    EXPECT_EQ(elena.id, "chat-elena");
    EXPECT_EQ(elena.name, "Elena Vance");
    EXPECT_EQ(elena.initials, "EV");
    EXPECT_EQ(elena.accountId, "hvn1elena88v4q9r2t6w0y3z7a5c8e2g4k9m1n3p5");
    EXPECT_EQ(elena.algorithmBadge, "PQ Ratchet");
    EXPECT_TRUE(elena.isVerified);
    EXPECT_TRUE(elena.isPinned);
    EXPECT_EQ(elena.disappearingTimer, "24h");
    EXPECT_EQ(elena.ratchetCounter, 42);
    EXPECT_EQ(elena.peerContactBundle, std::nullopt);
    // Non-ASCII characters are written as UTF-8 byte escapes, so the comparison is byte for byte
    // and does not depend on the encoding of the source file.
    EXPECT_EQ(
        elena.peerReplyPool,
        (std::vector<std::string>{
            "Confirmed \xE2\x80\x94 received via 5-hop PQ-Sphinx. Safety Number matches on my end.",
            "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly."}));
    ASSERT_EQ(elena.messages.size(), 2u);
    EXPECT_FALSE(elena.messages[0].isOutgoing);
    EXPECT_EQ(elena.messages[0].text,
              "Switched our session to 16 KB Stateless PQ-Sphinx cells. Zero metadata on the "
              "operator chain.");
    EXPECT_EQ(elena.messages[0].reactions,
              (std::map<std::string, std::int64_t>{{"\xF0\x9F\x94\x92", 1}}));
    EXPECT_EQ(elena.messages[0].cryptoProofNote, std::nullopt);
    EXPECT_TRUE(elena.messages[1].isOutgoing);
    EXPECT_EQ(elena.messages[1].senderName, "You");
    EXPECT_EQ(elena.messages[1].timestamp, "09:16");
    // Names step 41 while the thread's ratchetCounter is 42. Both values are pinned here, so a
    // change to either in the seed data fails this test.
    EXPECT_EQ(elena.messages[1].statusText, "Delivered (PQ Ratchet #41)");
    EXPECT_EQ(elena.messages[1].reactions,
              (std::map<std::string, std::int64_t>{{"\xF0\x9F\x91\x8D", 1}}));
    EXPECT_EQ(elena.messages[1].cryptoProofNote,
              "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \xE2\x80\xA2 16 KB cell");

    const ChatThread& kaito = chats[1];
    EXPECT_EQ(kaito.id, "chat-kaito");
    EXPECT_EQ(kaito.name, "Kaito_Relay");
    EXPECT_EQ(kaito.algorithmBadge, "PQXDH");
    EXPECT_EQ(kaito.unreadCount, 1);
    EXPECT_EQ(kaito.disappearingTimer, "1h");
    // The number of messages is not asserted for this thread, so at() is used: an empty list
    // throws instead of reading out of bounds.
    EXPECT_EQ(kaito.messages.at(0).statusText, "Delivered (PQXDH Init)");

    const ChatThread& mls = chats[2];
    EXPECT_EQ(mls.id, "chat-mls");
    EXPECT_EQ(mls.name, "Signal-Zero Research");
    EXPECT_TRUE(mls.isGroup);
    EXPECT_EQ(mls.accountId, "mls1signalzero84c92a71f");
    EXPECT_EQ(mls.ratchetCounter, 19);
    // In the group, the speaker's name is part of the reply text itself.
    EXPECT_EQ(
        mls.peerReplyPool.at(1),
        "[Nadia] Checked the zk-STARK mixing proofs for epoch #48,219 \xE2\x80\x94 all valid.");
    EXPECT_EQ(mls.messages.at(0).senderName, "Dr. Patel");
    EXPECT_EQ(mls.messages.at(0).timestamp, "Yesterday");
    EXPECT_EQ(mls.messages.at(0).reactions,
              (std::map<std::string, std::int64_t>{{"\xE2\x9A\xA1", 2}}));

    for (const auto& chat : chats) {
        for (const auto& m : chat.messages) {
            EXPECT_EQ(m.stage, DeliveryStage::delivered);
            // One expectation covers several flags, so a failure does not tell which of them was
            // set.
            EXPECT_FALSE(m.isViewOnce || m.isRevealed || m.isDeletedForEveryone || m.isEdited);
            // Seeded messages carry no expiry even where the thread's own timer is set, such as
            // "24h" or "1h".
            EXPECT_FALSE(m.expiresAt || m.replyQuote || m.attachment);
        }
    }
}

TEST_F(SeedConversations, DecoySetIsTheTwoHarmlessConversations) {
    // Built from the same engine as the primary set, so the decoy differs in content and not in
    // identity.
    const auto chats = VM::makeDecoyChats(*engineA);
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].id, "decoy-hike");
    EXPECT_EQ(chats[0].name, "Sam (Weekend Hike)");
    EXPECT_EQ(chats[0].messages.at(0).text,
              "Trailhead parking opens at 07:30. Bringing extra water and snacks.");
    EXPECT_EQ(chats[1].id, "decoy-grocery");
    EXPECT_EQ(chats[1].messages.at(0).senderName, "Household");
    EXPECT_EQ(chats[1].messages.at(0).timestamp, "Mon");
    EXPECT_EQ(chats[1].peerReplyPool, std::vector<std::string>{"Added coffee beans to the list."});
    for (const auto& chat : chats) {
        EXPECT_EQ(chat.disappearingTimer, "Off");
        EXPECT_EQ(chat.unreadCount, 0);
        EXPECT_EQ(chat.messages.size(), 1u);
    }
}

TEST_F(SeedConversations, EveryCallBuildsFreshIdsAndSafetyNumbersComeFromTheIdentity) {
    const auto first = VM::makePrimaryChats(*engineA);
    const auto again = VM::makePrimaryChats(*engineA);
    const auto other = VM::makePrimaryChats(*engineB);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // A safety number depends on the engine's identity: the same engine repeats it, another
        // engine gives a different one.
        EXPECT_EQ(first[i].safetyNumber, again[i].safetyNumber);
        EXPECT_NE(first[i].safetyNumber, other[i].safetyNumber);
        // The derivation takes the ML-KEM public key and a fixed label for each conversation,
        // which is not its id: index 1 uses "kaito-relay", not "chat-kaito". The labels must stay
        // in the order of the conversations, and a fourth conversation would need a fourth label
        // here.
        EXPECT_EQ(first[i].safetyNumber,
                  PQCryptoEngine::deriveSafetyNumber(
                      engineA->identity().mlkemPublicKey,
                      toBytes(std::array{"elena-vance", "kaito-relay", "signal-zero-mls"}[i])));
        // Message ids are new on each call while texts repeat, so an id kept from one set finds
        // nothing in the next.
        EXPECT_NE(first[i].messages[0].id, again[i].messages[0].id);
        EXPECT_EQ(first[i].messages[0].text, again[i].messages[0].text);
    }
}

}  // namespace
}  // namespace halvorn
