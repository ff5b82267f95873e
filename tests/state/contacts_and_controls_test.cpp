// Adding contacts and groups, and the conversation controls.
#include <gtest/gtest.h>

#include "crypto/text.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;

// Adds a second engine that plays the other party. Its bundles and account ID are what the tests
// hand to the model under test.
class ContactsTest : public ViewModelTest {
  protected:
    // GoogleTest runs this once before the first test of the suite, so the tests share one peer
    // identity and should not alter it.
    static void SetUpTestSuite() { peer = new PQCryptoEngine(); }
    static void TearDownTestSuite() { delete peer; }
    static inline PQCryptoEngine* peer = nullptr;

    bool isHex8Upper(std::string_view s) {
        // find_first_not_of gives npos when no character lies outside the set, so a lower-case
        // digit fails the check.
        return s.size() == 8 && s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
    }
};

TEST_F(ContactsTest, AContactBundleCreatesAPQXDHConversationAtTheTopAndOpensIt) {
    // Two conversations are already open, so the one-element path expected below shows that adding
    // replaces the path instead of appending to it.
    model->setNavigationPath({"chat-kaito", "chat-elena"});
    // Set before the contact is added, because the new conversation is expected to take the
    // default timer as its own.
    model->setDefaultTimer("5m");
    const std::string bundle = peer->exportContactBundle("Nadia Quist");
    ASSERT_TRUE(model->addContact(bundle, "   "));

    const ChatThread& added = model->chats().at(0);
    EXPECT_TRUE(added.id.starts_with("chat-"));
    // "chat-" is five characters long, so substr(5) leaves just the random-looking part of the ID
    // to be checked.
    EXPECT_TRUE(isHex8Upper(std::string_view(added.id).substr(5))) << added.id;
    EXPECT_EQ(added.name, "Nadia Quist");  // the suggested alias, as the nickname was blank
    EXPECT_EQ(added.initials, "NQ");
    EXPECT_EQ(added.accountId, peer->identity().accountId);
    EXPECT_EQ(added.peerContactBundle, PQCryptoEngine::parseContactInput(bundle).rawBundle);
    EXPECT_EQ(added.algorithmBadge, "PQXDH Ready");
    // The negated OR fails as soon as one of the four flags is set.
    EXPECT_FALSE(added.isVerified || added.isGroup || added.isPinned || added.isBlocked);
    EXPECT_EQ(added.disappearingTimer, "5m");
    // A contact starts at 0 while a group starts at 1, which is why the rotation test below
    // expects different epochs for the two.
    EXPECT_EQ(added.ratchetCounter, 0);
    // Recomputed here from this side's ML-KEM public key and the bytes of the peer's account ID.
    // The group test does the same with the group's ID in place of the account.
    EXPECT_EQ(added.safetyNumber,
              PQCryptoEngine::deriveSafetyNumber(model->cryptoEngine()->identity().mlkemPublicKey,
                                                 toBytes(peer->identity().accountId)));
    EXPECT_EQ(added.peerReplyPool, (std::vector<std::string>{
                                       "PQXDH session initialized. Safety Number ready to compare.",
                                       "Received via 5-hop PQ-Sphinx mixnet."}));
    // Stops the test if the count is wrong, since the next line indexes the first message without
    // a check.
    ASSERT_EQ(added.messages.size(), 1u);
    const ChatMessage& notice = added.messages[0];
    EXPECT_EQ(notice.senderName, "System");
    EXPECT_EQ(notice.statusText, "PQ Handshake Ready");
    EXPECT_EQ(notice.stage, DeliveryStage::system);
    EXPECT_EQ(notice.timestamp, localHHmm(scheduler.wallNow()));
    EXPECT_EQ(notice.text,
              "Added via PQ Contact Bundle (ML-KEM-1024 + X25519 keys imported). Verify Safety "
              "Number out-of-band.");
    EXPECT_EQ(model->navigationPath(), std::vector<std::string>{added.id});
    EXPECT_EQ(model->toastMessage(), "Added Nadia Quist");
    // Three conversations exist at the start, and the new one makes four.
    EXPECT_EQ(model->chats().size(), 4u);
}

TEST_F(ContactsTest, ABareAccountIdQuotesItsFirstTwelveCharactersAndFallsBackToItsLastFive) {
    const std::string account = peer->identity().accountId;
    // The spaces and the newline around the ID must be trimmed, as pasted text often carries them.
    ASSERT_TRUE(model->addContact("  " + account + "\n", ""));
    const ChatThread& added = model->chats().at(0);
    // With neither a nickname nor an alias to use, the name is built from the end of the ID: one
    // ending in "abcde" would give "Contact abcde".
    EXPECT_EQ(added.name, "Contact " + account.substr(account.size() - 5));
    EXPECT_EQ(added.algorithmBadge, "PQ Account ID");
    EXPECT_EQ(added.peerContactBundle, std::nullopt);
    EXPECT_EQ(added.messages.at(0).text, "Added via PQ Account ID (" + account.substr(0, 12) +
                                             "...). Verify Safety Number before sharing secrets.");
}

TEST_F(ContactsTest, ANicknameWinsOverTheAlias) {
    ASSERT_TRUE(model->addContact(peer->exportContactBundle("Alias"), "  Nick  "));
    EXPECT_EQ(model->chats().at(0).name, "Nick");
    // A single-word name yields its first two letters in upper case, "Nick" giving "NI", where
    // "Nadia Quist" above yields one letter per word.
    EXPECT_EQ(model->chats().at(0).initials, "NI");
}

TEST_F(ContactsTest, AnAlreadyKnownAccountOpensTheExistingConversation) {
    ASSERT_TRUE(model->addContact(peer->identity().accountId, "First"));
    const std::string id = model->chats().at(0).id;
    // Moves away from the new conversation, so the path check below can pass only if the second
    // call opens it again.
    model->setNavigationPath({"chat-elena"});
    // The same account arrives in another form and under other names. The match must rest on the
    // account ID, so neither the alias nor the nickname may rename the conversation.
    ASSERT_TRUE(model->addContact(peer->exportContactBundle("Other"), "Different"));
    EXPECT_EQ(model->chats().size(), 4u);
    EXPECT_EQ(model->chats().at(0).name, "First");
    EXPECT_EQ(model->navigationPath(), std::vector<std::string>{id});
    EXPECT_EQ(model->toastMessage(), "Opened existing chat with First");
}

TEST_F(ContactsTest, UnparseableInputToastsTheParsersErrorAndChangesNothing) {
    model->setNavigationPath({"chat-elena"});
    // The return value reports the failure, and the toast, the list and the path are then checked
    // for side effects.
    EXPECT_FALSE(model->addContact("not a contact", "Nick"));
    EXPECT_EQ(model->toastMessage(),
              "Enter a valid hvn1... Account ID or hvn-contact:v1:... bundle.");
    EXPECT_EQ(model->chats().size(), 3u);
    EXPECT_EQ(model->navigationPath(), std::vector<std::string>{"chat-elena"});
}

TEST_F(ContactsTest, CreateGroupParsesMembersAndCountsYou) {
    struct Case {
        const char* membersRaw;
        const char* memberList;
        const char* count;
    };
    // Each row holds the raw input, the expected member list and the count including "You".
    // "Alice, Bob, ,," splits at the commas, its blank pieces are dropped, and two names plus
    // "You" make 3. When no name is left, two placeholder peers stand in. Repeated names are kept
    // and a newline or tab is trimmed, so the last row counts 4.
    for (const Case& c : std::vector<Case>{
             {"Alice, Bob, ,,", "You, Alice, Bob", "3"},
             {" , ,, ", "You, Peer A, Peer B", "3"},
             {"", "You, Peer A, Peer B", "3"},
             {"Ann,Ann,\n Cy \t", "You, Ann, Ann, Cy", "4"},
         }) {
        // Reset on every pass, so the path check sees the navigation done by this pass's group.
        model->setNavigationPath({"chat-kaito"});
        ASSERT_TRUE(model->createGroup("  Night Shift  ", c.membersRaw));
        const ChatThread& group = model->chats().at(0);
        EXPECT_EQ(group.messages.at(0).text, std::string("Created Hybrid PQ-MLS group (") +
                                                 c.memberList + "). No static sender keys.")
            << c.membersRaw;
        EXPECT_EQ(group.peerReplyPool.at(0),
                  std::string("TreeKEM commit confirmed across ") + c.count + " members.");
        EXPECT_EQ(model->navigationPath(), std::vector<std::string>{group.id});
    }
    // Fetched again after the loop. New groups go in at row 0, so this is the last one created.
    const ChatThread& group = model->chats().at(0);
    EXPECT_TRUE(group.id.starts_with("grp-"));
    EXPECT_TRUE(isHex8Upper(std::string_view(group.id).substr(4))) << group.id;
    // "grp-" is four characters long, and the account ID repeats the rest in lower case:
    // grp-0A1B2C3D would give mls1grp-0a1b2c3d.
    EXPECT_EQ(group.accountId, "mls1grp-" + text::lowercased(group.id.substr(4)));
    EXPECT_EQ(group.name, "Night Shift");
    EXPECT_EQ(group.initials, "NS");
    EXPECT_TRUE(group.isGroup && group.isVerified);
    EXPECT_EQ(group.algorithmBadge, "PQ-MLS Group");
    EXPECT_EQ(group.ratchetCounter, 1);
    EXPECT_EQ(group.peerReplyPool.at(1), "MLS Epoch updated with fresh ML-KEM-1024 path entropy.");
    EXPECT_EQ(group.safetyNumber,
              PQCryptoEngine::deriveSafetyNumber(model->cryptoEngine()->identity().mlkemPublicKey,
                                                 toBytes(group.id)));
    EXPECT_EQ(group.messages.at(0).senderName, "PQ-MLS");
    EXPECT_EQ(group.messages.at(0).statusText, "MLS Epoch #1");
    EXPECT_EQ(model->toastMessage(), "Created PQ-MLS group Night Shift");
    EXPECT_EQ(model->chats().size(), 7u);  // every call creates a group
}

TEST_F(ContactsTest, AGroupNeedsAName) {
    // A name made of spaces and a newline trims to nothing and counts as missing.
    EXPECT_FALSE(model->createGroup(" \n ", "Alice"));
    EXPECT_EQ(model->toastMessage(), "Enter a group name");
    EXPECT_EQ(model->chats().size(), 3u);
}

TEST_F(ContactsTest, RatchetRotationReportsTheNewEpoch) {
    ASSERT_TRUE(model->addContact(peer->identity().accountId, ""));
    // The ID is kept rather than a reference, because the group created next is inserted at row 0
    // and shifts this conversation down.
    const std::string contact = model->chats().at(0).id;
    ASSERT_TRUE(model->createGroup("G", ""));
    const std::string group = model->chats().at(0).id;
    model->resetPQRatchet(contact);
    model->resetPQRatchet(group);
    // One rotation adds one to the counter: the contact goes from 0 to 1 and the group from 1 to
    // 2.
    EXPECT_EQ(chat(contact).messages.back().text,
              "Forced ML-KEM-1024 + X25519 ratchet rotation complete (PCS Epoch #1).");
    EXPECT_EQ(chat(contact).messages.back().statusText, "PQ Keys Rotated");
    EXPECT_EQ(chat(contact).messages.back().senderName, "System");
    EXPECT_EQ(chat(group).messages.back().text,
              "Forced ML-KEM-1024 + X25519 ratchet rotation complete (PCS Epoch #2).");
    EXPECT_EQ(model->toastMessage(), "PQ Ratchet rotated");
}

TEST_F(ContactsTest, TogglesFlipTheirFlagAndBlockingSaysSo) {
    model->toggleBlock("chat-kaito");
    EXPECT_TRUE(chat("chat-kaito").isBlocked);
    EXPECT_EQ(model->toastMessage(), "Contact blocked");
    model->toggleBlock("chat-kaito");
    EXPECT_FALSE(chat("chat-kaito").isBlocked);
    EXPECT_EQ(model->toastMessage(), "Contact unblocked");

    // One call to each toggle must leave all four flags set, which also relies on them being clear
    // in this conversation at the start.
    model->toggleVerification("chat-kaito");
    model->toggleMute("chat-kaito");
    model->toggleArchive("chat-kaito");
    model->togglePin("chat-kaito");
    model->updateTimer("whatever", "chat-kaito");  // stored verbatim
    const ChatThread& k = chat("chat-kaito");
    EXPECT_TRUE(k.isVerified && k.isMuted && k.isArchived && k.isPinned);
    EXPECT_EQ(k.disappearingTimer, "whatever");

    // A missing conversation: no change and no toast.
    model->setToastMessage(std::nullopt);
    // Recording starts after the toast is cleared, so that change does not end up in the log.
    recordChanges();
    // These methods share one signature, so their member pointers deduce to a single type and one
    // loop can call them all. updateTimer takes a second argument and is called on its own below.
    for (auto op :
         {&VM::toggleBlock, &VM::togglePin, &VM::toggleMute, &VM::toggleArchive,
          &VM::toggleVerification, &VM::resetPQRatchet, &VM::clearChatHistory, &VM::markChatRead})
        (model.get()->*op)("chat-missing");
    model->updateTimer("Off", "chat-missing");
    EXPECT_TRUE(log.changes.empty());
}

TEST_F(ContactsTest, ClearingHistoryKeepsEverythingButTheMessages) {
    // Gives the conversation a setting that differs from its initial state, so its survival can be
    // checked.
    model->toggleMute("chat-kaito");
    model->clearChatHistory("chat-kaito");
    const ChatThread& k = chat("chat-kaito");
    EXPECT_TRUE(k.messages.empty());
    // Clearing does not mark the conversation as read: the unread count stays although no message
    // is left.
    EXPECT_EQ(k.unreadCount, 1);
    EXPECT_EQ(k.ratchetCounter, 4);
    EXPECT_TRUE(k.isMuted);
    EXPECT_EQ(model->toastMessage(), "Chat history wiped");
}

TEST_F(ContactsTest, ClearedMessagesAreAnnouncedRowByRowFrontToBack) {
    // Collected before the clear, since the messages and their IDs are gone from the conversation
    // afterwards.
    std::vector<Uuid> ids;
    for (const ChatMessage& m : chat("chat-elena").messages) ids.push_back(m.id);
    recordChanges();
    model->clearChatHistory("chat-elena");
    std::vector<std::pair<Uuid, std::size_t>> removed;
    // Keeps just the row removals and leaves out other entries, such as the toast.
    for (const auto& c : log.changes)
        if (c.chatsChange == VM::ChatsChange::messageRemoved)
            removed.emplace_back(*c.messageId, c.index);
    // Each row counted after the earlier removals: always the first.
    ASSERT_EQ(removed.size(), ids.size());
    // Elena's two messages must give (first, 0) and then (second, 0). A list view that applies the
    // removals one at a time stays in step with the model this way.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(removed[i], std::make_pair(ids[i], std::size_t{0}));
}

TEST_F(ContactsTest, DeletingAConversationClosesItAndAlwaysToasts) {
    model->setPendingReply("chat-kaito", ReplyQuote{"K", "s"});
    // The conversation stands in the path twice, and both entries must go while the one between
    // them stays.
    model->setNavigationPath({"chat-kaito", "chat-elena", "chat-kaito"});
    model->deleteChat("chat-kaito");
    EXPECT_FALSE(model->thread("chat-kaito"));
    EXPECT_EQ(model->navigationPath(), std::vector<std::string>{"chat-elena"});
    EXPECT_EQ(model->toastMessage(), "Conversation deleted");
    EXPECT_EQ(model->pendingReplyByChat().count("chat-kaito"), 1u);  // composer state is left alone

    // Cleared so that the next check cannot pass on the toast left by the first deletion.
    model->setToastMessage(std::nullopt);
    model->deleteChat("chat-nothing");
    // Three conversations less the one deleted above; the unknown ID removes nothing.
    EXPECT_EQ(model->chats().size(), 2u);
    EXPECT_EQ(model->toastMessage(), "Conversation deleted");
}

TEST_F(ContactsTest, NewAndRemovedConversationsAreAnnouncedAsRows) {
    recordChanges();
    ASSERT_TRUE(model->createGroup("G", ""));
    const std::string id = model->chats().at(0).id;
    model->deleteChat("chat-kaito");
    std::vector<std::tuple<VM::ChatsChange, std::string, std::size_t>> rows;
    for (const auto& c : log.changes)
        if (c.field == VM::Field::chats) rows.emplace_back(c.chatsChange, c.chatId, c.index);
    // Kaito's conversation starts at row 1, and the group inserted at row 0 pushes it to row 2, so
    // a removal is announced with the row as it stands at that moment.
    EXPECT_EQ(rows, (std::vector<std::tuple<VM::ChatsChange, std::string, std::size_t>>{
                        {VM::ChatsChange::chatInserted, id, 0},
                        {VM::ChatsChange::chatRemoved, "chat-kaito", 2}}));
}

}  // namespace
}  // namespace halvorn::testing
