// Sending and the simulated delivery, played on the manual clock.
#include <gtest/gtest.h>

#include "crypto/errors.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;
using namespace std::chrono_literals;

class DeliveryTest : public ViewModelTest {
  protected:
    // Sends and returns the id of the new outgoing message.
    Uuid send(const std::string& text, const std::string& chatId) {
        // Counted first, so a send that is refused or turned into an edit is reported here, not by
        // a later and less clear check.
        const std::size_t before = chat(chatId).messages.size();
        model->sendMessage(text, chatId);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void.
        EXPECT_EQ(chat(chatId).messages.size(), before + 1) << "nothing was sent";
        return lastMessage(chatId).id;
    }
    // Searches by ID on every call, so callers need not hold a reference across a clock step that
    // may append to the conversation.
    const ChatMessage& message(const std::string& chatId, const Uuid& id) {
        for (const auto& m : chat(chatId).messages)
            if (m.id == id) return m;
        ADD_FAILURE() << "message gone";
        // ADD_FAILURE records the failure but does not stop the test, so a reference must still be
        // returned. A static object outlives the call.
        static const ChatMessage none;
        return none;
    }
};

TEST_F(DeliveryTest, TheWholeTimelineOfAMessageToElena) {
    // Read before sending. The manual clock stands still until it is advanced, so this is also the
    // time the message gets.
    const Date sentAt = scheduler.wallNow();
    const Uuid id = send("  Meet at the usual place.\n", "chat-elena");

    // t = 0: sealed, appended, hop 0.
    {
        const ChatMessage& m = message("chat-elena", id);
        EXPECT_TRUE(m.isOutgoing);
        EXPECT_EQ(m.senderName, "You");
        EXPECT_EQ(m.text, "Meet at the usual place.");
        EXPECT_EQ(m.timestamp, localHHmm(sentAt));
        // Only the two ends of the text are compared, and the number of milliseconds between them
        // is left open.
        EXPECT_TRUE(m.statusText.starts_with("Local PoW ("));
        EXPECT_TRUE(m.statusText.ends_with("ms) + ML-KEM-1024 Sealed..."));
        EXPECT_EQ(m.stage, DeliveryStage::mixing);
        // The three escaped bytes are a bullet in UTF-8. The space after them also ends the last
        // hex escape, which would otherwise swallow the digits of "16".
        EXPECT_EQ(m.cryptoProofNote,
                  "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \xE2\x80\xA2 16 KB cell");
        EXPECT_EQ(m.expiresAt, sentAt + 24h);
        EXPECT_FALSE(m.isViewOnce);
        EXPECT_TRUE(m.isRevealed);
        EXPECT_TRUE(m.reactions.empty());
        // The counter starts at 42, and sealing one message moves it on by one.
        EXPECT_EQ(chat("chat-elena").ratchetCounter, 43);
        EXPECT_EQ(model->activeMixHopIndex(), 0);
    }
    struct Step {
        double at;  // seconds after sending
        std::int64_t hop;
        std::string status;
        DeliveryStage stage;
    };
    // Kept from the message itself, as its milliseconds are not known in advance. The text must
    // stay until the first hop step.
    const std::string sealing = message("chat-elena", id).statusText;
    // The times lie on or just before a change. Hops follow every 0.36 s, so five of them end at
    // 1.80 s; the swarm stage lasts 0.65 s, to 2.45 s, and the answer comes 0.90 s later, at 3.35
    // s. The hop index counts from 0 and the text from 1, so index 4 reads 5/5. The text is not
    // rewritten at indices 2 and 3.
    const std::vector<Step> steps{
        {0.359, 0, sealing, DeliveryStage::mixing},
        {0.36, 1, "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", DeliveryStage::mixing},
        {0.72, 2, "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", DeliveryStage::mixing},
        {1.08, 3, "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", DeliveryStage::mixing},
        {1.44, 4, "Mixing Hop 5/5 (Poisson Delay)...", DeliveryStage::mixing},
        {1.799, 4, "Mixing Hop 5/5 (Poisson Delay)...", DeliveryStage::mixing},
        {1.80, 0, "In Ephemeral Swarm (TTL 24h)", DeliveryStage::swarm},
        {2.449, 0, "In Ephemeral Swarm (TTL 24h)", DeliveryStage::swarm},
        {2.45, 0, "Delivered (PQ Ratchet #43)", DeliveryStage::delivered},
        {3.349, 0, "Delivered (PQ Ratchet #43)", DeliveryStage::delivered},
    };
    double elapsed = 0;
    for (const Step& step : steps) {
        // Both times are converted before they are subtracted, so the steps add up to the
        // converted time of the current row and rounding errors do not pile up.
        scheduler.advance(secondsToDuration(step.at) - secondsToDuration(elapsed));
        elapsed = step.at;
        EXPECT_EQ(model->activeMixHopIndex(), step.hop) << "at " << step.at;
        EXPECT_EQ(message("chat-elena", id).statusText, step.status) << "at " << step.at;
        EXPECT_EQ(message("chat-elena", id).stage, step.stage) << "at " << step.at;
        // Two messages from the start plus the one sent: no answer may appear before 3.35 s.
        EXPECT_EQ(chat("chat-elena").messages.size(), 3u) << "at " << step.at;
    }

    scheduler.advance(secondsToDuration(3.35) - secondsToDuration(3.349));
    ASSERT_EQ(chat("chat-elena").messages.size(), 4u);
    const ChatMessage& answer = lastMessage("chat-elena");
    EXPECT_FALSE(answer.isOutgoing);
    EXPECT_EQ(answer.senderName, "Elena Vance");
    EXPECT_EQ(answer.text, "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly.");
    // The answer shows one more than the conversation's counter, 43 + 1, while the stored counter
    // itself stays at 43, as checked below.
    EXPECT_EQ(answer.statusText, "Delivered (PQ Ratchet #44)");
    EXPECT_EQ(answer.stage, DeliveryStage::delivered);
    EXPECT_EQ(answer.cryptoProofNote, "Simulated Peer Reply");
    // The 24 hours run from the arrival of the answer, not from the sending of the message it
    // answers.
    EXPECT_EQ(answer.expiresAt, sentAt + 3350ms + 24h);
    EXPECT_EQ(answer.timestamp, localHHmm(sentAt + 3350ms));
    EXPECT_FALSE(answer.isViewOnce || answer.isRevealed || answer.isDeletedForEveryone ||
                 answer.isEdited);
    EXPECT_EQ(chat("chat-elena").ratchetCounter, 43);
    EXPECT_EQ(chat("chat-elena").unreadCount, 1);  // not open
}

TEST_F(DeliveryTest, ReadReceiptsChangeOnlyTheWordingOfTheDeliveredStatus) {
    model->setReadReceiptsEnabled(true);
    const Uuid id = send("hello", "chat-elena");
    // 2.45 s is the moment of the delivered status, before any answer.
    scheduler.advance(2.45);
    EXPECT_EQ(message("chat-elena", id).statusText, "Read \xE2\x80\xA2 PQ Ratchet #43");
    EXPECT_EQ(message("chat-elena", id).stage, DeliveryStage::delivered);
}

TEST_F(DeliveryTest, AGroupAnswersFromPeerMemberAtTheCounterIndex) {
    send("epoch check", "chat-mls");
    EXPECT_EQ(chat("chat-mls").ratchetCounter, 20);
    scheduler.advance(3.35);
    // In a group the sender is this fixed name and not the conversation's own. The member in
    // brackets is part of the reply text.
    EXPECT_EQ(lastMessage("chat-mls").senderName, "Peer Member");
    EXPECT_EQ(lastMessage("chat-mls").text,
              "[Dr. Patel] PQ-MLS epoch commit verified by swarm quorum.");
    EXPECT_EQ(lastMessage("chat-mls").statusText, "Delivered (PQ Ratchet #21)");
}

TEST_F(DeliveryTest, AnOpenConversationGetsNoUnreadCount) {
    // Elena's conversation is on the path, which is what makes it count as open when the answer
    // arrives.
    model->setNavigationPath({"chat-kaito", "chat-elena"});
    send("hi", "chat-elena");
    scheduler.advance(3.35);
    EXPECT_EQ(chat("chat-elena").messages.size(), 4u);
    EXPECT_EQ(chat("chat-elena").unreadCount, 0);
}

TEST_F(DeliveryTest, TimerOffGivesNoExpiryAndTheSwarmStatusNamesTheTimerAtSending) {
    model->updateTimer("Off", "chat-kaito");
    const Uuid id = send("no timer", "chat-kaito");
    EXPECT_EQ(message("chat-kaito", id).expiresAt, std::nullopt);
    model->updateTimer("10s", "chat-kaito");  // later changes do not touch the carried label
    // 1.8 s is the moment of the swarm status. It still says "TTL Off", since the label was taken
    // when the message was sent.
    scheduler.advance(1.8);
    EXPECT_EQ(message("chat-kaito", id).statusText, "In Ephemeral Swarm (TTL Off)");
    // Together with the 1.8 s above this reaches 3.35 s, the arrival of the answer, so wallNow()
    // below is the arrival time.
    scheduler.advance(1.55);
    // The answer takes the conversation's timer as it is when it arrives.
    EXPECT_EQ(lastMessage("chat-kaito").expiresAt, scheduler.wallNow() + 10s);
}

TEST_F(DeliveryTest, ViewOnceTakesNoExpiryAndTurnsTheSwitchOff) {
    model->setViewOnceComposerEnabled(true);
    const Uuid id = send("once", "chat-elena");
    EXPECT_TRUE(message("chat-elena", id).isViewOnce);
    EXPECT_FALSE(message("chat-elena", id).isRevealed);
    // This conversation has a 24h timer, so without view-once the message would carry an expiry.
    EXPECT_EQ(message("chat-elena", id).expiresAt, std::nullopt);
    EXPECT_FALSE(model->viewOnceComposerEnabled());
}

TEST_F(DeliveryTest, PendingReplyAndAttachmentTravelWithTheMessage) {
    const AttachmentSummary picture{Uuid::random(), "photo.jpg", 20000, 2};
    model->setPendingAttachment("chat-elena", picture);
    model->setPendingReply("chat-elena", ReplyQuote{"Elena Vance", "Switched our session"});
    // The text trims to nothing, and the attachment alone makes the message worth sending. A fixed
    // text then takes the place of the empty one.
    const Uuid id = send(" \n ", "chat-elena");  // attachment only
    const ChatMessage& m = message("chat-elena", id);
    EXPECT_EQ(m.text, "(Encrypted EXIF-stripped attachment)");
    // Must hold before the pointer-style access below, so a missing attachment ends the test here.
    ASSERT_TRUE(m.attachment);
    EXPECT_EQ(m.attachment->id, picture.id);
    EXPECT_EQ(m.attachment->filename, "photo.jpg");
    ASSERT_TRUE(m.replyQuote);
    EXPECT_EQ(m.replyQuote->snippet, "Switched our session");
    // Both pending entries are used up by the send, so the next message does not carry them again.
    EXPECT_TRUE(model->pendingAttachmentByChat().empty());
    EXPECT_TRUE(model->pendingReplyByChat().empty());
}

TEST_F(DeliveryTest, NothingToSendOrNoSuchConversationIsSilent) {
    const auto before = chat("chat-elena").messages.size();
    model->sendMessage("   \n", "chat-elena");
    // The first call has no text and no attachment, the second an unknown conversation. Neither
    // may leave a toast or a scheduled step behind.
    model->sendMessage("hello", "chat-nobody");
    EXPECT_EQ(chat("chat-elena").messages.size(), before);
    EXPECT_EQ(model->toastMessage(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 2u);  // only the two loops
}

TEST_F(DeliveryTest, ABlockedConversationRefusesAndConsumesNothing) {
    model->toggleBlock("chat-kaito");
    model->setViewOnceComposerEnabled(true);
    model->setPendingReply("chat-kaito", ReplyQuote{"Kaito_Relay", "First"});
    model->setPendingAttachment("chat-kaito", AttachmentSummary{Uuid::random(), "a.jpg", 1, 1});
    model->sendMessage("hello", "chat-kaito");
    EXPECT_EQ(model->toastMessage(), "Unblock this contact before sending");
    // One message and counter 4 are this conversation's starting values: the refusal comes before
    // anything is sealed or appended.
    EXPECT_EQ(chat("chat-kaito").messages.size(), 1u);
    EXPECT_EQ(chat("chat-kaito").ratchetCounter, 4);
    EXPECT_TRUE(model->viewOnceComposerEnabled());
    EXPECT_EQ(model->pendingReplyByChat().size(), 1u);
    EXPECT_EQ(model->pendingAttachmentByChat().size(), 1u);
}

TEST_F(DeliveryTest, ASealingErrorIsToastedAndConsumesNothing) {
    model->setViewOnceComposerEnabled(true);
    model->setPendingReply("chat-elena", ReplyQuote{"Elena Vance", "x"});
    model->attachSample("chat-elena");
    // Remembered so that the checks below can tell that the same attachment survives the failure
    // and later travels with the message that fits.
    const Uuid attachmentId = model->pendingAttachmentByChat().at("chat-elena").id;
    // Recording starts after the setup, so the zero count of conversation changes below concerns
    // the failed send alone.
    recordChanges();
    // One byte above the limit, so the test pins the exact edge together with the largest message
    // that fits, sent further down.
    EXPECT_FALSE(
        model->sendMessage(std::string(PQCryptoEngine::maxMessageBytes + 1, 'a'), "chat-elena"));
    EXPECT_EQ(model->toastMessage(), "Message exceeds single 16,384-byte PQ-Sphinx cell envelope.");
    EXPECT_EQ(chat("chat-elena").messages.size(), 2u);
    // Still the starting value: a failed seal must not use up a ratchet step.
    EXPECT_EQ(chat("chat-elena").ratchetCounter, 42);
    EXPECT_TRUE(model->viewOnceComposerEnabled());
    EXPECT_EQ(model->pendingReplyByChat().at("chat-elena").snippet, "x");
    EXPECT_EQ(model->pendingAttachmentByChat().at("chat-elena").id, attachmentId);
    EXPECT_EQ(log.count(VM::Field::chats), 0u);
    EXPECT_EQ(scheduler.pendingCount(), 3u);  // the two loops and the toast: no delivery

    // The largest message that fits goes, and takes them with it.
    EXPECT_TRUE(
        model->sendMessage(std::string(PQCryptoEngine::maxMessageBytes, 'a'), "chat-elena"));
    EXPECT_TRUE(lastMessage("chat-elena").isViewOnce);
    EXPECT_EQ(lastMessage("chat-elena").attachment->id, attachmentId);
    EXPECT_FALSE(model->viewOnceComposerEnabled());
    EXPECT_TRUE(model->pendingReplyByChat().empty());
    EXPECT_TRUE(model->pendingAttachmentByChat().empty());
}

TEST_F(DeliveryTest, SendingWhileEditingCommitsTheEditInstead) {
    // A copy, not a reference, because the edit changes this very row.
    const ChatMessage original = chat("chat-elena").messages[1];
    model->setEditingMessage("chat-elena", original);
    model->sendMessage("  corrected  ", "chat-elena");
    // The count is unchanged, as the text replaces that of the existing message and is trimmed
    // like any other.
    EXPECT_EQ(chat("chat-elena").messages.size(), 2u);
    EXPECT_EQ(chat("chat-elena").messages[1].text, "corrected");
    EXPECT_TRUE(chat("chat-elena").messages[1].isEdited);
    EXPECT_EQ(model->toastMessage(), "Message edited");
    EXPECT_EQ(scheduler.pendingCount(), 3u);  // the loops and the toast: no delivery
}

TEST_F(DeliveryTest, ContactsWithABundleAreSealedToTheirKeysAndBrokenBundlesFallBack) {
    PQCryptoEngine peer;
    ASSERT_TRUE(model->addContact(peer.exportContactBundle("Peer"), ""));
    // Adding a contact opens its conversation, so the path holds the new ID.
    const std::string peerChat = model->navigationPath().at(0);
    send("to the peer", peerChat);
    EXPECT_EQ(lastMessage(peerChat).cryptoProofNote,
              "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \xE2\x80\xA2 16 KB cell");

    // Works on a copy of the list and hands it back whole. The new contact is at row 0.
    auto chats = model->chats();
    chats[0].peerContactBundle = "hvn-contact:v1:garbage";
    model->setChats(chats);
    // Removes the toast left by adding the contact, so an error from the next send would show.
    model->setToastMessage(std::nullopt);
    send("still sealed", peerChat);
    EXPECT_EQ(model->toastMessage(), std::nullopt);
    // A contact starts at 0 and both sends count, so the one with the broken bundle was sealed
    // too.
    EXPECT_EQ(chat(peerChat).ratchetCounter, 2);
}

TEST_F(DeliveryTest, BlockingDuringDeliverySuppressesOnlyTheAnswer) {
    const Uuid id = send("hi", "chat-elena");
    // Blocks between two hop steps. The remaining 2.35 s then reach 3.35 s, when the answer would
    // have come.
    scheduler.advance(1.0);
    model->toggleBlock("chat-elena");
    scheduler.advance(2.35);
    EXPECT_EQ(message("chat-elena", id).statusText, "Delivered (PQ Ratchet #43)");
    EXPECT_EQ(chat("chat-elena").messages.size(), 3u);
    EXPECT_EQ(chat("chat-elena").unreadCount, 0);
}

TEST_F(DeliveryTest, ATombstoneKeepsItsStatusWhileTheAnswerStillArrives) {
    const Uuid id = send("oops", "chat-elena");
    scheduler.advance(0.5);
    // Deleted while delivery is under way. The later status steps, at 1.44, 1.80 and 2.45 s among
    // others, must pass over the tombstone instead of writing on it.
    model->deleteMessageForEveryone(id, "chat-elena");
    scheduler.advance(2.85);
    EXPECT_EQ(message("chat-elena", id).statusText, "Tombstone sent via PQ-Sphinx");
    EXPECT_EQ(message("chat-elena", id).stage, DeliveryStage::system);
    // Two messages from the start, the tombstone and the answer.
    EXPECT_EQ(chat("chat-elena").messages.size(), 4u);
}

TEST_F(DeliveryTest, ADeletedConversationGetsNoFurtherUpdatesAndNoAnswer) {
    send("hi", "chat-elena");
    scheduler.advance(0.5);
    model->deleteChat("chat-elena");
    // Runs to 3.5 s, past the last step of the delivery. The steps still due must cope with the
    // missing conversation and must not bring it back.
    scheduler.advance(3.0);
    EXPECT_FALSE(model->thread("chat-elena"));
    EXPECT_EQ(model->chats().size(), 2u);
}

TEST_F(DeliveryTest, AConversationWithoutRepliesGetsNoAnswer) {
    auto chats = model->chats();
    // Elena's conversation is at row 0. An empty pool needs its own case, since an index taken
    // modulo the pool's size would divide by zero.
    chats[0].peerReplyPool.clear();
    model->setChats(chats);
    send("anyone?", "chat-elena");
    scheduler.advance(3.35);
    EXPECT_EQ(chat("chat-elena").messages.size(), 3u);
    EXPECT_EQ(chat("chat-elena").unreadCount, 0);
}

TEST_F(DeliveryTest, OverlappingDeliveriesShareTheHopIndex) {
    send("one", "chat-elena");
    scheduler.advance(0.72);    // first at hop 2
    send("two", "chat-kaito");  // sets hop 0
    EXPECT_EQ(model->activeMixHopIndex(), 0);
    scheduler.advance(0.36);  // both advance: first to 3, then second to 1
    EXPECT_EQ(model->activeMixHopIndex(), 1);
    // Long enough for both deliveries to finish and both answers to arrive.
    scheduler.advance(10.0);
    EXPECT_EQ(chat("chat-elena").messages.size(), 4u);
    EXPECT_EQ(chat("chat-kaito").messages.size(), 3u);
    // The reply is picked by the counter modulo the size of the pool. Sending moved Kaito's
    // counter from 4 to 5, and with two replies that gives index 1.
    EXPECT_EQ(lastMessage("chat-kaito").text,
              "Ack via ephemeral swarm dropbox (TTL 1h).");  // 5 % 2
}

TEST_F(DeliveryTest, ANewMessageIsAnnouncedAsOneInsertedRowAndStatusesAsRowUpdates) {
    recordChanges();
    send("rows", "chat-elena");
    EXPECT_EQ(log.count(VM::ChatsChange::messageInserted), 1u);
    EXPECT_EQ(log.count(VM::ChatsChange::chatsReset), 0u);
    const auto inserted = std::find_if(log.changes.begin(), log.changes.end(), [](const auto& c) {
        return c.chatsChange == VM::ChatsChange::messageInserted;
    });
    EXPECT_EQ(inserted->chatId, "chat-elena");
    // The conversation already holds two messages, so the new one gets row 2.
    EXPECT_EQ(inserted->index, 2u);
    // Emptied so that the count below covers the delivery steps alone.
    log.changes.clear();
    scheduler.advance(2.45);
    // The steps to hop indices 2 and 3 leave the status text as it is and so announce no row, and
    // the answer is not due until 3.35 s.
    EXPECT_EQ(log.count(VM::ChatsChange::messageUpdated), 4u);  // hop 2, hop 5, swarm, delivered
}

TEST_F(DeliveryTest, CoverTrafficCountsTwoOrOnePerPeriodByPreset) {
    // Stops a millisecond short of the first 2.4 s period, so the starting count of 1428 must
    // still stand.
    scheduler.advance(2.399);
    EXPECT_EQ(model->coverCellsSent(), 1428);
    scheduler.advance(0.001);
    EXPECT_EQ(model->coverCellsSent(), 1430);
    // Nine more periods at two cells each add 18, taking 1430 to 1448.
    scheduler.advance(2.4 * 9);
    EXPECT_EQ(model->coverCellsSent(), 1448);
    // With this preset a period adds one cell, so the two periods that follow give 1450.
    model->setPreset(AnonymityPreset::balanced);
    scheduler.advance(2.4 * 2);
    EXPECT_EQ(model->coverCellsSent(), 1450);
}

TEST_F(DeliveryTest, RestartingTheCoverLoopLeavesOneLoopRunning) {
    // Leaves the first loop in the middle of its sleep when the second is started.
    scheduler.advance(1.0);
    model->startCoverTrafficLoop();
    // The old loop's cut-short sleep is ignored: it counts once more, then ends.
    scheduler.advance(0.0);
    EXPECT_EQ(model->coverCellsSent(), 1430);
    scheduler.advance(2.4 * 10);
    // Ten periods at two cells add 20. Had both loops kept running, the count would have grown by
    // 40, to 1470.
    EXPECT_EQ(model->coverCellsSent(), 1450);
}

}  // namespace
}  // namespace halvorn::testing
