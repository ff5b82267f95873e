// Editing, deleting, view-once, reactions, the clipboard, attachments and the
// expiry sweep.
#include <gtest/gtest.h>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;
using namespace std::chrono_literals;

// A 2x2 PNG carrying a text chunk ("secret gps") that stripping must drop.
const std::vector<std::uint8_t> kTaggedPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x74, 0x45, 0x58, 0x74, 0x43, 0x6f, 0x6d, 0x6d,
    0x65, 0x6e, 0x74, 0x00, 0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x20, 0x67, 0x70, 0x73, 0x7e,
    0xb4, 0xb1, 0xca, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14,
    0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The helpers change a copy of the conversation list and hand it back through setChats, so the
// model sees each change as a whole new list. Fixed positions such as chats[0] for Elena rely on
// the order of the seed data.
class MessageOperationsTest : public ViewModelTest {
  protected:
    // Elena's outgoing seed message, with a reply quote, an attachment and reactions.
    Uuid decoratedElenaMessage() {
        auto chats = model->chats();
        // This refers into the local copy, so nothing reaches the model before setChats below.
        ChatMessage& m = chats[0].messages[1];
        m.replyQuote = ReplyQuote{"Elena Vance", "Switched"};
        m.attachment = AttachmentSummary{Uuid::random(), "a.jpg", 10, 1};
        m.reactions["\xF0\x9F\x94\xA5"] = 3;
        model->setChats(chats);
        return m.id;
    }
    // Looked up by position at each call, so after a deletion it names a different message. Tests
    // that delete therefore keep the id in a variable first.
    Uuid elenaFirst() const { return chat("chat-elena").messages[0].id; }
    Uuid elenaSecond() const { return chat("chat-elena").messages[1].id; }

    // Puts a message with the given expiry at the end of a conversation.
    Uuid appendExpiring(const std::string& chatId, std::optional<Date> expiresAt,
                        bool viewOnce = false) {
        // Works on a copy and returns from inside the loop once the conversation is found. The
        // message gets a fresh id, which the caller uses to follow it through the sweep.
        auto chats = model->chats();
        for (auto& c : chats) {
            if (c.id != chatId) continue;
            ChatMessage m;
            m.id = Uuid::random();
            m.text = "expiring";
            m.expiresAt = expiresAt;
            m.isViewOnce = viewOnce;
            c.messages.push_back(m);
            model->setChats(chats);
            return m.id;
        }
        // Reached only when the conversation id is unknown. ADD_FAILURE does not stop the test, so
        // a default id is still returned.
        ADD_FAILURE();
        return {};
    }
    bool has(const std::string& chatId, const Uuid& id) const {
        for (const auto& m : chat(chatId).messages)
            if (m.id == id) return true;
        return false;
    }
};

TEST_F(MessageOperationsTest, DeleteForMeRemovesTheMessageAndAlwaysToastsOnceTheChatExists) {
    // Kept because elenaFirst() would name the next message once this one is gone.
    const Uuid id = elenaFirst();
    model->deleteMessageForMe(id, "chat-elena");
    EXPECT_FALSE(has("chat-elena", id));
    EXPECT_EQ(chat("chat-elena").messages.size(), 1u);
    EXPECT_EQ(model->toastMessage(), "Message deleted locally");

    model->setToastMessage(std::nullopt);
    // The toast depends on the conversation being found, not on the message, so a repeated delete
    // reports the same. With an unknown conversation, below, nothing is shown.
    model->deleteMessageForMe(id, "chat-elena");  // already gone
    EXPECT_EQ(model->toastMessage(), "Message deleted locally");

    model->setToastMessage(std::nullopt);
    model->deleteMessageForMe(id, "chat-nobody");
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST_F(MessageOperationsTest, DeleteForEveryoneLeavesABareTombstone) {
    const Uuid id = decoratedElenaMessage();
    // A copy, as the message is overwritten in place and its old fields are needed for the
    // comparison.
    const ChatMessage before = chat("chat-elena").messages[1];
    model->deleteMessageForEveryone(id, "chat-elena");
    const ChatMessage& m = chat("chat-elena").messages[1];
    EXPECT_EQ(m.text, "This message was deleted for everyone.");
    EXPECT_EQ(m.statusText, "Tombstone sent via PQ-Sphinx");
    EXPECT_EQ(m.stage, DeliveryStage::system);
    EXPECT_TRUE(m.isDeletedForEveryone);
    // One check for both optionals: it fails if either still holds a value.
    EXPECT_FALSE(m.replyQuote || m.attachment);
    EXPECT_TRUE(m.reactions.empty());
    // The tombstone keeps the message's identity, time and proof note, so look-ups by id still
    // find it in the same row.
    EXPECT_EQ(m.id, before.id);
    EXPECT_EQ(m.timestamp, before.timestamp);
    EXPECT_EQ(m.cryptoProofNote, before.cryptoProofNote);
    EXPECT_EQ(model->toastMessage(), "Deleted for everyone");

    model->setToastMessage(std::nullopt);
    // Unlike deleting for oneself, a message that is not found gives no toast here, although the
    // conversation exists.
    model->deleteMessageForEveryone(Uuid::random(), "chat-elena");
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST_F(MessageOperationsTest, CommitEditAppliesTrimmedTextOrCancelsQuietly) {
    // A copy from before the edit, used both as the edit entry and to show which fields the edit
    // leaves alone.
    const ChatMessage snapshot = chat("chat-elena").messages[1];
    model->setEditingMessage("chat-elena", snapshot);
    // Spaces and the newline are trimmed at both ends, while the space inside the text stays.
    model->commitEdit("  better wording \n", "chat-elena");
    const ChatMessage& m = chat("chat-elena").messages[1];
    EXPECT_EQ(m.text, "better wording");
    EXPECT_TRUE(m.isEdited);
    EXPECT_EQ(m.statusText, snapshot.statusText);
    EXPECT_EQ(m.timestamp, snapshot.timestamp);
    EXPECT_TRUE(model->editingMessageByChat().empty());
    EXPECT_EQ(model->toastMessage(), "Message edited");

    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* text;
    };
    // Two ways to cancel: the text is empty once trimmed, or the message went away while its edit
    // was pending. In both the entry is dropped without a toast.
    const std::vector<Case> cancels{
        {"only spaces", [] {}, "   "},
        {"message deleted", [&] { model->deleteMessageForMe(snapshot.id, "chat-elena"); }, "new"},
    };
    for (const auto& c : cancels) {
        // The entry is set before prepare runs, so the second case deletes the very message that
        // is being edited.
        model->setEditingMessage("chat-elena", chat("chat-elena").messages.back());
        c.prepare();
        // Has to come after prepare, whose deletion shows a toast of its own.
        model->setToastMessage(std::nullopt);
        // Also read after prepare: in the second case the last message is by then another one, and
        // the edit must not land on it.
        const std::string lastText = chat("chat-elena").messages.back().text;
        model->commitEdit(c.text, "chat-elena");
        EXPECT_TRUE(model->editingMessageByChat().empty()) << c.name;
        EXPECT_EQ(model->toastMessage(), std::nullopt) << c.name;
        EXPECT_EQ(chat("chat-elena").messages.back().text, lastText) << c.name;
    }
    // Without an entry: nothing at all.
    model->commitEdit("text", "chat-kaito");
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST_F(MessageOperationsTest, ViewOnceRevealGivesFiveSecondsOnceAndTheSweepRemovesItAtExactlyThen) {
    const Uuid hidden = appendExpiring("chat-kaito", std::nullopt, /*viewOnce=*/true);
    scheduler.advance(0.5);  // mid-way between sweep ticks
    // Expiry dates are wall-clock times, so wallNow() is the clock to compare with, not now().
    const Date revealedAt = scheduler.wallNow();
    model->revealViewOnceMessage(hidden, "chat-kaito");
    EXPECT_TRUE(chat("chat-kaito").messages.back().isRevealed);
    EXPECT_EQ(chat("chat-kaito").messages.back().expiresAt, revealedAt + 5s);

    // Now at 2.5 s. If the second reveal restarted the five seconds, the message would last until
    // 7.5 s and the check after the 6.0 s tick would fail.
    scheduler.advance(2.0);
    model->revealViewOnceMessage(hidden, "chat-kaito");  // twice: no extension
    EXPECT_EQ(chat("chat-kaito").messages.back().expiresAt, revealedAt + 5s);

    scheduler.advance(3.0);  // tick at 5.0 s: expires at 5.5 s, still there
    EXPECT_TRUE(has("chat-kaito", hidden));
    scheduler.advance(1.0);  // tick at 6.0 s
    EXPECT_FALSE(has("chat-kaito", hidden));
}

TEST_F(MessageOperationsTest, RevealingANonViewOnceMessageDoesNothing) {
    const Uuid id = elenaFirst();
    // Without the view-once flag neither the revealed mark nor an expiry may be set; an expiry
    // would let the sweep delete an ordinary message.
    model->revealViewOnceMessage(id, "chat-elena");
    EXPECT_FALSE(chat("chat-elena").messages[0].isRevealed);
    EXPECT_EQ(chat("chat-elena").messages[0].expiresAt, std::nullopt);
}

TEST_F(MessageOperationsTest, ReactionsAccumulatePerEmoji) {
    const Uuid id = elenaFirst();
    model->addReaction("\xF0\x9F\x94\x92", id, "chat-elena");
    model->addReaction("\xE2\x9D\xA4\xEF\xB8\x8F", id, "chat-elena");
    model->addReaction("\xE2\x9D\xA4\xEF\xB8\x8F", id, "chat-elena");
    // The first emoji was added once here but counts 2, since the seed message already carries
    // one. The second was new and was added twice.
    EXPECT_EQ(chat("chat-elena").messages[0].reactions,
              (std::map<std::string, std::int64_t>{{"\xF0\x9F\x94\x92", 2},
                                                   {"\xE2\x9D\xA4\xEF\xB8\x8F", 2}}));
    // An unknown message id adds the emoji nowhere, so the first message still has two kinds.
    model->addReaction("x", Uuid::random(), "chat-elena");
    EXPECT_EQ(chat("chat-elena").messages[0].reactions.size(), 2u);
}

TEST_F(MessageOperationsTest, CopyWithAutoClearExpiresAfterTheSettingOnlyIfStillOurs) {
    model->copyWithAutoClear("hvn1abc", "Account ID copied");
    EXPECT_EQ(model->toastMessage(), "Account ID copied (auto-clears in 30s)");
    EXPECT_EQ(clipboard.text(), "hvn1abc");
    EXPECT_TRUE(clipboard.isLocalOnly());
    // 29.9 s and then 0.1 s more reach the 30 s limit exactly: the text is still there just before
    // it and gone at it.
    scheduler.advance(29.9);
    EXPECT_EQ(clipboard.text(), "hvn1abc");
    scheduler.advance(0.1);
    EXPECT_EQ(clipboard.text(), std::nullopt);

    model->setClipboardClearSeconds(60);
    model->copyWithAutoClear("bundle", "Bundle copied");
    EXPECT_EQ(model->toastMessage(), "Bundle copied (auto-clears in 60s)");
    ASSERT_TRUE(clipboard.expiresAt());
    // The clipboard deadline is on the scheduler's now() clock, unlike message expiry, which uses
    // wall-clock dates.
    EXPECT_EQ(*clipboard.expiresAt(), scheduler.now() + 60s);
    scheduler.advance(10.0);
    // Replaced after 10 s of the 60. The next advance goes to 70 s, past the old deadline, and the
    // newer text must survive it.
    clipboard.setText("the user's own text", {});
    scheduler.advance(60.0);
    EXPECT_EQ(clipboard.text(), "the user's own text");

    // Zero turns the clearing off: no deadline is set, the toast names no seconds, and the text is
    // still there an hour later. The clipboard stays local-only all the same.
    model->setClipboardClearSeconds(0);
    model->copyWithAutoClear("kept", "Copied");
    EXPECT_EQ(model->toastMessage(), "Copied (local-only clipboard)");
    EXPECT_EQ(clipboard.expiresAt(), std::nullopt);
    EXPECT_TRUE(clipboard.isLocalOnly());
    scheduler.advance(3600.0);
    EXPECT_EQ(clipboard.text(), "kept");
}

TEST(AttachmentCells, OneCellPerStartedTenKibibytesAndAtLeastOne) {
    struct Case {
        std::int64_t bytes, cells;
    };
    // Rounds up to units of 10240 bytes with a minimum of one: 10240 gives 1, 10241 gives 2, 20481
    // gives 3, and 0 still gives 1.
    for (const Case& c :
         std::vector<Case>{{0, 1}, {1, 1}, {10240, 1}, {10241, 2}, {20480, 2}, {20481, 3}})
        EXPECT_EQ(VM::attachmentCellCount(c.bytes), c.cells) << c.bytes;
}

TEST_F(MessageOperationsTest, AttachingAnImageStoresItsStrippedSummaryAndReplacesAnEarlierOne) {
    model->attachStrippedImageData(kTaggedPng, "first.png", "chat-kaito");
    // ASSERT, because at() on the next line throws when there is no entry.
    ASSERT_EQ(model->pendingAttachmentByChat().count("chat-kaito"), 1u);
    // A copy and not a reference, since the second attachment replaces this entry and the old id
    // is needed to compare.
    const AttachmentSummary first = model->pendingAttachmentByChat().at("chat-kaito");
    EXPECT_EQ(first.filename, "first.png");
    // The expected size comes from running the same stripping here, so the test does not depend on
    // the exact bytes the encoder writes.
    EXPECT_EQ(first.cleanBytes,
              static_cast<std::int64_t>(PQCryptoEngine::stripImageMetadata(kTaggedPng).size()));
    EXPECT_EQ(first.cellCount, VM::attachmentCellCount(first.cleanBytes));
    EXPECT_EQ(model->toastMessage(), "Image EXIF/GPS stripped & padded");

    // A conversation holds one pending attachment. The later image takes the place of the first,
    // with its own id, and is not added to it.
    model->attachStrippedImageData(kTaggedPng, "second.png", "chat-kaito");
    EXPECT_EQ(model->pendingAttachmentByChat().size(), 1u);
    EXPECT_EQ(model->pendingAttachmentByChat().at("chat-kaito").filename, "second.png");
    EXPECT_NE(model->pendingAttachmentByChat().at("chat-kaito").id, first.id);

    // Stored under the id given, without looking the conversation up.
    model->attachStrippedImageData(kTaggedPng, "x.png", "no-such-chat");
    EXPECT_EQ(model->pendingAttachmentByChat().count("no-such-chat"), 1u);
}

TEST_F(MessageOperationsTest, AnUndecodableImageToastsTheErrorAndKeepsThePendingAttachment) {
    model->attachStrippedImageData(kTaggedPng, "good.png", "chat-kaito");
    const std::vector<std::uint8_t> notAnImage{'h', 'e', 'l', 'l', 'o'};
    // Decoding fails before anything is stored, so the earlier image stays pending and only the
    // toast tells of the failure.
    model->attachStrippedImageData(notAnImage, "bad.png", "chat-kaito");
    EXPECT_EQ(model->toastMessage(), "Could not decode image data for EXIF stripping.");
    EXPECT_EQ(model->pendingAttachmentByChat().at("chat-kaito").filename, "good.png");
}

TEST_F(MessageOperationsTest, TheSweepRemovesWhatIsDueAtItsTickAndRefreshesNowDate) {
    // All due times are counted from here. The sweep runs once a second, so a message goes at the
    // first tick that is at or after its expiry: 2.000 s goes at tick 2, 2.001 s waits for tick 3.
    const Date start = scheduler.wallNow();
    const Uuid atTwo = appendExpiring("chat-elena", start + 2s);
    const Uuid justAfterTwo = appendExpiring("chat-elena", start + 2001ms);
    const Uuid never = appendExpiring("chat-mls", std::nullopt);
    scheduler.advance(1.0);
    EXPECT_EQ(model->nowDate(), start + 1s);
    EXPECT_TRUE(has("chat-elena", atTwo));
    scheduler.advance(1.0);
    EXPECT_EQ(model->nowDate(), start + 2s);
    EXPECT_FALSE(has("chat-elena", atTwo));  // expiresAt == tick time
    EXPECT_TRUE(has("chat-elena", justAfterTwo));
    scheduler.advance(1.0);
    EXPECT_FALSE(has("chat-elena", justAfterTwo));
    // Eight more days of ticks: a message without an expiry is not removed however long the sweep
    // runs.
    scheduler.advance(3600.0 * 24 * 8);
    EXPECT_TRUE(has("chat-mls", never));
}

TEST_F(MessageOperationsTest, ARemovalByTheSweepCancelsThatConversationsPendingEdit) {
    appendExpiring("chat-elena", scheduler.wallNow() + 1s);
    // The edited message is another one: the edit is cancelled all the same.
    model->setEditingMessage("chat-elena", chat("chat-elena").messages[1]);
    // A control: no message expires in this conversation, so its edit has to outlast the same
    // tick.
    model->setEditingMessage("chat-kaito", chat("chat-kaito").messages[0]);
    scheduler.advance(1.0);
    EXPECT_EQ(model->editingMessageByChat().count("chat-elena"), 0u);
    EXPECT_EQ(model->editingMessageByChat().count("chat-kaito"), 1u);
}

TEST_F(MessageOperationsTest, SweepRemovalsAreAnnouncedRowByRow) {
    const Date start = scheduler.wallNow();
    const Uuid a = appendExpiring("chat-elena", start + 1s);  // row 2
    appendExpiring("chat-elena", std::nullopt);               // row 3
    const Uuid b = appendExpiring("chat-elena", start + 1s);  // row 4, row 3 after a goes
    // Recording starts after the appends, which go through setChats and would otherwise add
    // changes of their own to the log.
    recordChanges();
    scheduler.advance(1.0);
    // Pairs of id and row, in the order announced. Other changes made during the tick are filtered
    // out.
    std::vector<std::pair<Uuid, std::size_t>> removed;
    for (const auto& c : log.changes)
        if (c.field == VM::Field::chats && c.chatsChange == VM::ChatsChange::messageRemoved)
            removed.emplace_back(*c.messageId, c.index);
    // Each index is the row at the moment of that removal. With a gone from row 2, b has moved
    // from 4 to 3, so an observer that removes rows one by one in this order hits the right ones.
    EXPECT_EQ(removed, (std::vector<std::pair<Uuid, std::size_t>>{{a, 2}, {b, 3}}));
}

TEST_F(MessageOperationsTest, AReplyQuotesTheSenderAndSeventyUserPerceivedCharacters) {
    // The 70th character is an emoji with a skin-tone modifier: it stays whole.
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    // 200 user-perceived characters: 69 letters, the emoji, then 130 letters. The emoji is two
    // code points in eight bytes, so the expected snippet is 70 characters but 77 bytes long;
    // cutting by bytes or code points would split it.
    const std::string longText = std::string(69, 'a') + thumb + std::string(130, 'b');
    model->sendMessage(longText, "chat-elena");
    // Taken at once, because lastMessage names the newer message after the next send.
    const Uuid sent = lastMessage("chat-elena").id;
    model->sendMessage("Short one.", "chat-elena");
    const Uuid shortOne = lastMessage("chat-elena").id;

    struct Case {
        Uuid messageId;
        ReplyQuote expected;
    };
    const std::vector<Case> cases{
        {sent, {"You", std::string(69, 'a') + thumb}},
        {shortOne, {"You", "Short one."}},  // shorter: whole
        {elenaFirst(),
         {"Elena Vance", text::firstGraphemes(chat("chat-elena").messages[0].text, 70)}},
    };
    for (const Case& c : cases) {
        model->replyTo(c.messageId, "chat-elena");
        // Read again on each pass: a new reply replaces the one pending for the conversation, so
        // the three cases leave a single entry.
        const ReplyQuote& quote = model->pendingReplyByChat().at("chat-elena");
        EXPECT_EQ(quote.sender, c.expected.sender);
        EXPECT_EQ(quote.snippet, c.expected.snippet);
    }

    // A message or conversation that is not there quotes nothing.
    recordChanges();
    // Neither call may announce a change or touch the quote already pending, which is the one
    // entry counted below.
    model->replyTo(Uuid::random(), "chat-elena");
    model->replyTo(sent, "chat-nobody");
    EXPECT_TRUE(log.changes.empty());
    EXPECT_EQ(model->pendingReplyByChat().size(), 1u);
}

TEST_F(MessageOperationsTest, BeginEditTakesTheMessageAsItIsNow) {
    // The reaction makes the message differ from its seed state, so an entry built from older data
    // would fail the comparison of reactions.
    model->addReaction("\xF0\x9F\x91\x80", elenaSecond(), "chat-elena");
    model->beginEdit(elenaSecond(), "chat-elena");
    const ChatMessage& entry = model->editingMessageByChat().at("chat-elena");
    EXPECT_EQ(entry.id, elenaSecond());
    EXPECT_EQ(entry.text, chat("chat-elena").messages[1].text);
    EXPECT_EQ(entry.reactions, chat("chat-elena").messages[1].reactions);

    // The conversation exists but the message does not, and no empty entry may be created for it.
    model->beginEdit(Uuid::random(), "chat-kaito");
    EXPECT_EQ(model->editingMessageByChat().count("chat-kaito"), 0u);
}

TEST_F(MessageOperationsTest, TheSampleAttachmentHasFixedFiguresAndAFreshIdEachTime) {
    model->attachSample("chat-kaito");
    // Copied, as the second call overwrites the entry and the first id is still needed.
    const AttachmentSummary first = model->pendingAttachmentByChat().at("chat-kaito");
    EXPECT_EQ(first.filename, "field_photo_stripped.jpg");
    EXPECT_EQ(first.cleanBytes, 42800);
    EXPECT_EQ(first.cellCount, 3);
    model->attachSample("chat-kaito");
    EXPECT_NE(model->pendingAttachmentByChat().at("chat-kaito").id, first.id);
    EXPECT_EQ(model->pendingAttachmentByChat().size(), 1u);
}

TEST_F(MessageOperationsTest, CancelPendingClearsOneConversationsEntriesAndTheViewOnceSwitch) {
    // Both conversations get a reply, an attachment and an edit, so that cancelling one can be
    // seen to leave all three of the other.
    for (const char* id : {"chat-elena", "chat-kaito"}) {
        model->replyTo(chat(id).messages[0].id, id);
        model->attachSample(id);
        model->beginEdit(chat(id).messages[0].id, id);
    }
    // The switch is one setting for the whole composer, not one per conversation, so cancelling in
    // either conversation turns it off for both.
    model->setViewOnceComposerEnabled(true);

    model->cancelPending("chat-elena");
    EXPECT_EQ(model->pendingReplyByChat().count("chat-elena"), 0u);
    EXPECT_EQ(model->pendingAttachmentByChat().count("chat-elena"), 0u);
    EXPECT_EQ(model->editingMessageByChat().count("chat-elena"), 0u);
    EXPECT_FALSE(model->viewOnceComposerEnabled());
    // The other conversation keeps its own.
    EXPECT_EQ(model->pendingReplyByChat().count("chat-kaito"), 1u);
    EXPECT_EQ(model->pendingAttachmentByChat().count("chat-kaito"), 1u);
    EXPECT_EQ(model->editingMessageByChat().count("chat-kaito"), 1u);
}

}  // namespace
}  // namespace halvorn::testing
