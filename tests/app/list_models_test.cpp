// The inbox and message list models under Qt's own model checker: every change the
// state object announces becomes model signals that keep the model consistent
// through moves, inserts, removes and resets, and the rows always match the state.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/chat_list_model.h"
#include "app/message_list_model.h"
#include "state/headless_messenger.h"

namespace halvorn::app {
namespace {

// Collects what the model checker reports instead of letting it pass unseen.
class CheckerMessages {
  public:
    // The handler is a lambda without captures, since Qt takes a plain function pointer, so it
    // cannot reach this object and writes to the static list instead. That list outlives each test
    // and is emptied here, or messages left by one test would fail the next.
    CheckerMessages() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // Messages of other categories are dropped while this handler is installed,
                // because the previous one is not called.
                if (context.category && QByteArray(context.category) == "qt.modeltest")
                    messages().append(message);
            });
    }
    ~CheckerMessages() { qInstallMessageHandler(previous_); }
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

  private:
    // Put back by the destructor. A null value is fine there: it gives Qt its default handler
    // back.
    QtMessageHandler previous_ = nullptr;
};

// The expected rows in the state's own order, so comparing with them checks the order as well as
// the set.
std::vector<std::string> filteredIds(const MessengerViewModel& model) {
    std::vector<std::string> ids;
    for (const ChatThread* chat : model.filteredChats()) ids.push_back(chat->id);
    return ids;
}

// Reads through index() and data() as a view would, so a row that lags behind the state shows up
// as a difference.
std::vector<std::string> rows(const ChatListModel& list) {
    std::vector<std::string> ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.push_back(
            list.data(list.index(row), ChatListModel::ChatIdRole).toString().toStdString());
    return ids;
}

// A conversation that does not exist gives an empty list, which is what the model must show once
// it is deleted.
std::vector<std::string> messageIds(const MessengerViewModel& model, const std::string& chatId) {
    std::vector<std::string> ids;
    if (const ChatThread* chat = model.findThread(chatId))
        for (const ChatMessage& m : chat->messages) ids.push_back(m.id.toString());
    return ids;
}

std::vector<std::string> rows(const MessageListModel& list) {
    std::vector<std::string> ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.push_back(
            list.data(list.index(row), MessageListModel::MessageIdRole).toString().toStdString());
    return ids;
}

// The order of the members matters: the checker is built first and destroyed last, so the handler
// is in place for the whole life of the rig, and the reference to the model needs the rig before
// it.
class ListModelsTest : public ::testing::Test {
  protected:
    CheckerMessages checker;
    HeadlessMessenger rig;
    MessengerViewModel& model = *rig.model;
};

// The steps share one state and build on each other, so their order counts: the second undoes the
// first's pin, and the vault switch back needs the switch before it.
TEST_F(ListModelsTest, TheInboxFollowsMovesInsertsRemovesAndResets) {
    ChatListModel list(rig.model);
    // In Warning mode a violation is logged under qt.modeltest, where CheckerMessages collects it,
    // and the loop can go on to name the step.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    const std::unique_ptr<PQCryptoEngine> peer = std::make_unique<PQCryptoEngine>();

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"a pin moves a row up", [&] { model.togglePin("chat-mls"); }},
        {"an unpin moves it back", [&] { model.togglePin("chat-mls"); }},
        {"pins reorder several rows",
         [&] {
             model.togglePin("chat-kaito");
             model.togglePin("chat-mls");
             model.togglePin("chat-elena");
         }},
        {"a search removes rows", [&] { model.setSearchQuery("kaito"); }},
        {"clearing it inserts them again", [&] { model.setSearchQuery(""); }},
        {"a filter", [&] { model.setInboxFilter(InboxFilter::groups); }},
        {"another filter", [&] { model.setInboxFilter(InboxFilter::all); }},
        {"an archive removes a row", [&] { model.toggleArchive("chat-elena"); }},
        {"a new contact inserts a row",
         [&] { ASSERT_TRUE(model.addContact(peer->exportContactBundle("Nadia"), "")); }},
        {"a new group too", [&] { ASSERT_TRUE(model.createGroup("Team", "A, B")); }},
        {"a delivery updates rows in place",
         [&] {
             model.sendMessage("hello", "chat-kaito");
             // Moves the manual clock so that the delayed effects of sending fall due before the
             // rows are compared; nothing really waits.
             rig.scheduler.advance(3.35);
         }},
        {"a deletion removes a row", [&] { model.deleteChat("chat-kaito"); }},
        {"a vault switch resets", [&] { ASSERT_TRUE(model.unlockWithPIN("8062")); }},
        {"and back", [&] { ASSERT_TRUE(model.unlockWithPIN("5173")); }},
        {"a panic wipe resets to nothing", [&] { model.panicWipeAllData(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A failed ASSERT inside a step leaves only its lambda, so the comparisons below still run
        // for that step.
        step.change();
        EXPECT_EQ(rows(list), filteredIds(model));
        EXPECT_EQ(list.count(), list.rowCount());
        // The messages are not cleared between steps, so one violation fails every later step too;
        // the first step reported is the one that caused it.
        EXPECT_TRUE(CheckerMessages::messages().isEmpty())
            << CheckerMessages::messages().join(u'\n').toStdString();
    }
}

TEST_F(ListModelsTest, TheMessagesFollowInsertsUpdatesRemovesAndResets) {
    // The list is tied to a conversation id, so it has to find its rows again after the
    // conversations are replaced or the vault changes.
    MessageListModel list(rig.model, QStringLiteral("chat-elena"));
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Looks the id up anew at each call, because deletions change which message is first. The
    // conversation must exist and hold a message.
    const auto firstId = [&] { return model.findThread("chat-elena")->messages.front().id; };

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"sending inserts, delivery updates, the answer inserts",
         [&] {
             model.sendMessage("hello", "chat-elena");
             rig.scheduler.advance(3.35);
         }},
        {"a reaction and a tombstone update",
         [&] {
             // A tombstone keeps its row, so both calls meet the same message, and the next step
             // then removes that very row.
             model.addReaction("\xF0\x9F\x91\x80", firstId(), "chat-elena");
             model.deleteMessageForEveryone(firstId(), "chat-elena");
         }},
        {"deleting for me removes", [&] { model.deleteMessageForMe(firstId(), "chat-elena"); }},
        {"the sweep removes what expired",
         [&] {
             // The message gets a 10-second life and the clock moves 11, so its end has passed
             // when the rows are compared.
             model.updateTimer("10s", "chat-elena");
             model.sendMessage("short-lived", "chat-elena");
             rig.scheduler.advance(11.0);
         }},
        {"clearing removes every row", [&] { model.clearChatHistory("chat-elena"); }},
        {"new messages again", [&] { model.resetPQRatchet("chat-elena"); }},
        {"a replaced conversation set resets", [&] { model.setChats(model.chats()); }},
        {"a vault switch resets to the other vault's messages",
         [&] { ASSERT_TRUE(model.unlockWithPIN("8062")); }},
        {"and back", [&] { ASSERT_TRUE(model.unlockWithPIN("5173")); }},
        {"the conversation going resets to nothing", [&] { model.deleteChat("chat-elena"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(rows(list), messageIds(model, "chat-elena"));
        EXPECT_EQ(list.count(), list.rowCount());
        EXPECT_TRUE(CheckerMessages::messages().isEmpty())
            << CheckerMessages::messages().join(u'\n').toStdString();
    }
}

}  // namespace
}  // namespace halvorn::app
