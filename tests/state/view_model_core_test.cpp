// Start-up, defaults, the inbox list, toasts, initials, timers, regeneration and
// the announcement of changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crypto/errors.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;
using Field = VM::Field;

// Covers the view model's general behaviour: its starting state, the inbox list, toasts, label
// helpers, identity replacement and change announcements. Fixture tests act on a fresh model
// through its public calls, then read the effect from getters, from the recorded change log or
// after advancing the manual clock. Tests that need key generation to fail pass in their own
// engine factory instead. The helper here reduces a filtered list to its ids, so one comparison
// checks order and membership; it dereferences each pointer, so none may be null.
std::vector<std::string> ids(const std::vector<const ChatThread*>& chats) {
    std::vector<std::string> out;
    for (const auto* c : chats) out.push_back(c->id);
    return out;
}

using CoreTest = ViewModelTest;

TEST_F(CoreTest, ANewStateObjectHasItsDefaults) {
    EXPECT_NE(model->cryptoEngine(), nullptr);
    EXPECT_EQ(model->vaultMode(), VaultMode::primary);
    EXPECT_EQ(model->localAlias(), "Local Vault");
    ASSERT_EQ(model->chats().size(), 3u);
    // Ties the seeded conversations to the model's own engine: the number must come from that
    // engine's public key, not from some other identity.
    EXPECT_EQ(model->chats()[0].safetyNumber,
              PQCryptoEngine::deriveSafetyNumber(model->cryptoEngine()->identity().mlkemPublicKey,
                                                 toBytes("elena-vance")));
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_EQ(model->inboxFilter(), InboxFilter::all);
    EXPECT_EQ(model->preset(), AnonymityPreset::max);
    EXPECT_EQ(model->coverCellsSent(), 1428);
    EXPECT_EQ(model->activeMixHopIndex(), 0);
    // No time has passed on the manual clock, so the model's date is still exactly the fixture's
    // start.
    EXPECT_EQ(model->nowDate(), kWallStart);
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->primaryPIN(), "5173");
    EXPECT_EQ(model->duressPIN(), "8062");
    EXPECT_FALSE(model->manualPrivacyBlur());
    EXPECT_FALSE(model->scenePrivacyBlur());
    EXPECT_TRUE(model->appSwitcherBlurEnabled());
    EXPECT_TRUE(model->incognitoKeyboardEnabled());
    EXPECT_FALSE(model->readReceiptsEnabled());
    EXPECT_FALSE(model->typingIndicatorsEnabled());
    EXPECT_EQ(model->defaultTimer(), "24h");
    EXPECT_EQ(model->clipboardClearSeconds(), 30);
    EXPECT_FALSE(model->viewOnceComposerEnabled());
    EXPECT_TRUE(model->navigationPath().empty());
    // The sheets share one expectation, so a failure says that one is open but not which.
    EXPECT_FALSE(model->showMixnetSheet() || model->showOnboardingSheet() ||
                 model->showMyIDSheet() || model->showAddContactSheet() ||
                 model->showSettingsSheet());
    EXPECT_EQ(model->verifySheetChatID(), std::nullopt);
    EXPECT_TRUE(model->pendingReplyByChat().empty());
    EXPECT_TRUE(model->pendingAttachmentByChat().empty());
    EXPECT_TRUE(model->editingMessageByChat().empty());
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST_F(CoreTest, FixedTables) {
    EXPECT_EQ(std::vector<std::string_view>(VM::timerOptions.begin(), VM::timerOptions.end()),
              (std::vector<std::string_view>{"Off", "10s", "30s", "5m", "1h", "24h", "7d"}));
    const auto& hops = model->mixHops();
    ASSERT_EQ(hops.size(), 5u);
    EXPECT_EQ(hops[0].role, "Entry Guard (Pinned 74d)");
    EXPECT_EQ(hops[0].endpoint, "guard-zurich-04 \xE2\x80\xA2 TLS 1.3/QUIC");
    EXPECT_EQ(hops[2].role, "Mix Layer 2 (Poisson ~1,140ms)");
    EXPECT_EQ(hops[4].endpoint, "swarm-quorum-b3 \xE2\x80\xA2 Hard Zeroize 24h");
    // A hop's id equals its position, 0 to 4, so inserting or reordering hops means renumbering
    // them.
    for (std::size_t i = 0; i < hops.size(); ++i)
        EXPECT_EQ(hops[i].id, static_cast<std::int64_t>(i));
}

TEST(StartUp, AFailedIdentityGivesTheEntryPointsTheLineToStopWith) {
    HeadlessServices services;
    // Binds references to the services in their declaration order. The models below work on these
    // very objects, which therefore have to stay alive as long as the models do.
    auto& [scheduler, clipboard, biometrics] = services;
    // The return type is spelled out because the body only throws: it would be deduced as void,
    // which does not fit a factory that returns an engine.
    const VM::EngineFactory failing = []() -> std::shared_ptr<const PQCryptoEngine> {
        throw PrimitiveError("ML-KEM-1024 key generation failed");
    };
    // The same failure has two outcomes: create lets the exception out, while start catches it and
    // returns a null model with a printable line made of a fixed prefix and the exception's own
    // text.
    EXPECT_THROW(VM::create(scheduler, clipboard, biometrics, failing), CryptoError);
    const VM::Started started = VM::start(scheduler, clipboard, biometrics, failing);
    EXPECT_EQ(started.model, nullptr);
    EXPECT_EQ(started.failure,
              "Failed to initialize Apple CryptoKit ML-KEM-1024 engine: ML-KEM-1024 key "
              "generation failed");

    // Without a factory the default engine is used. On success the model is set and the failure
    // text is empty, the reverse of the case above.
    const VM::Started ready = VM::start(scheduler, clipboard, biometrics);
    ASSERT_NE(ready.model, nullptr);
    EXPECT_EQ(ready.failure, "");
    EXPECT_EQ(ready.model->chats().size(), 3u);
}

TEST_F(CoreTest, FilteredChatsPutsPinnedFirstAndOtherwiseKeepsOrder) {
    EXPECT_EQ(ids(model->filteredChats()),
              (std::vector<std::string>{"chat-elena", "chat-kaito", "chat-mls"}));
    model->togglePin("chat-mls");
    // Elena is pinned in the seed data, so this unpins it. It then falls in behind the pinned
    // group and ahead of Kaito, as in the underlying list.
    model->togglePin("chat-elena");
    EXPECT_EQ(ids(model->filteredChats()),
              (std::vector<std::string>{"chat-mls", "chat-elena", "chat-kaito"}));
    // Pinned last, yet listed first: among pinned conversations the list order decides, not the
    // time of pinning.
    model->togglePin("chat-kaito");
    EXPECT_EQ(ids(model->filteredChats()),
              (std::vector<std::string>{"chat-kaito", "chat-mls", "chat-elena"}));
}

TEST_F(CoreTest, FilteredChatsMatchesTheTrimmedLowerCasedQueryInNameOrAccountId) {
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // The query is trimmed and lower-cased, then looked for in the lower-cased name or account ID:
    // "  KAITO  " becomes "kaito" and is found in "kaito_relay". A query that is blank after
    // trimming filters nothing out.
    const std::vector<Case> cases{
        {"  KAITO  ", {"chat-kaito"}},
        {"\n\tkaito_relay\n", {"chat-kaito"}},
        {"v4q9r2", {"chat-elena"}},  // account ID only
        {"MLS1SIGNAL", {"chat-mls"}},
        {"e", {"chat-elena", "chat-kaito", "chat-mls"}},
        {"   ", {"chat-elena", "chat-kaito", "chat-mls"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        model->setSearchQuery(c.query);
        EXPECT_EQ(ids(model->filteredChats()), c.expected) << "query '" << c.query << "'";
    }
}

TEST_F(CoreTest, FilteredChatsFindsNonAsciiNamesInAnyCase) {
    // Works on a copy and hands the whole list back. The entry keeps its id, chat-kaito, by which
    // it is recognised below.
    auto chats = model->chats();
    chats[1].name = "\xC3\x89LODIE \xC3\x98STERG\xC3\x85RD";  // ÉLODIE ØSTERGÅRD
    model->setChats(chats);
    // Lower-casing ASCII letters alone would leave the accented capitals in the name unchanged,
    // and this query would miss.
    model->setSearchQuery("\xC3\xB8sterg\xC3\xA5rd");  // østergård
    EXPECT_EQ(ids(model->filteredChats()), std::vector<std::string>{"chat-kaito"});
    model->setSearchQuery("\xC3\x89lodie");
    EXPECT_EQ(ids(model->filteredChats()), std::vector<std::string>{"chat-kaito"});
}

TEST_F(CoreTest, InboxFiltersAdmitTheirConversations) {
    model->toggleArchive("chat-mls");
    // Pinned while archived, so "Archived" has to list it ahead of chat-kaito, which comes earlier
    // in the underlying list.
    model->togglePin("chat-mls");
    model->toggleArchive("chat-kaito");
    // Archived conversations appear only under "Archived", pinned ones first.
    struct Case {
        InboxFilter filter;
        std::vector<std::string> expected;
    };
    // "Unread" and "Groups" come out empty although chat-kaito has an unread message and chat-mls
    // is a group: being archived outweighs both.
    for (const auto& c : std::vector<Case>{
             {InboxFilter::all, {"chat-elena"}},
             {InboxFilter::unread, {}},
             {InboxFilter::groups, {}},
             {InboxFilter::archived, {"chat-mls", "chat-kaito"}},
         }) {
        model->setInboxFilter(c.filter);
        EXPECT_EQ(ids(model->filteredChats()), c.expected) << rawValue(c.filter);
    }
    // Undoing the archiving brings both back under their filters, so nothing else was hiding them.
    model->toggleArchive("chat-kaito");
    model->toggleArchive("chat-mls");
    model->setInboxFilter(InboxFilter::unread);
    EXPECT_EQ(ids(model->filteredChats()), std::vector<std::string>{"chat-kaito"});
    model->setInboxFilter(InboxFilter::groups);
    EXPECT_EQ(ids(model->filteredChats()), std::vector<std::string>{"chat-mls"});
}

TEST_F(CoreTest, ThreadForReturnsACopyOfTheFirstMatch) {
    auto found = model->thread("chat-kaito");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Kaito_Relay");
    found->name = "changed";
    EXPECT_EQ(chat("chat-kaito").name, "Kaito_Relay");
    // Ids must match exactly, unlike the search, which ignores case.
    EXPECT_EQ(model->thread("chat-KAITO"), std::nullopt);
}

TEST_F(CoreTest, ANewerToastKeepsItsOwnFullTime) {
    // A toast lasts 2.4 s. This one's timer fires at 2.4 s, when "second" is already showing, and
    // must leave it; the second timer, started at 1.0 s, clears at 3.4 s.
    model->showToast("first");
    scheduler.advance(1.0);
    model->showToast("second");
    scheduler.advance(1.4);  // the first toast's timer: finds another text
    EXPECT_EQ(model->toastMessage(), "second");
    scheduler.advance(0.999);
    EXPECT_EQ(model->toastMessage(), "second");
    scheduler.advance(0.001);  // 2.4 s after the second call
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST_F(CoreTest, TheSameToastTwiceIsClearedByTheFirstTimer) {
    model->showToast("same");
    scheduler.advance(1.0);
    // The timers recognise a toast by its text, so the one from the first call, due at 2.4 s,
    // clears this showing after just 1.4 s.
    model->showToast("same");
    scheduler.advance(1.4);
    EXPECT_EQ(model->toastMessage(), std::nullopt);
}

TEST(Initials, FromGraphemesWithFullUpperCasing) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The name is split at spaces. With two or more pieces, the first character of each of the
    // first two is taken; with one piece, the first two characters of the whole name. Upper-casing
    // comes last and can lengthen the result, so initials may exceed two characters. Some literals
    // are broken after an escape because a hex escape swallows following hex digits: the "e" after
    // \x9F would become part of it.
    for (const Case& c : std::vector<Case>{
             {"Elena Vance", "EV"},
             {"kaito", "KA"},
             {"k", "K"},
             {"", ""},
             {"Signal Zero Research", "SZ"},
             {" solo", " S"},  // one piece: the first two characters, space included
             {"a  b", "AB"},   // empty pieces between spaces are dropped
             {"stra\xC3\x9F"
              "e",
              "ST"},
             {"\xC3\x9F"
              "x",
              "SSX"},  // ß upper-cases to SS
             {"\xC3\x9F y", "SSY"},
             {"e\xCC\x81mile z", "E\xCC\x81Z"},  // e + combining acute is one character
             {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev",
              "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
              "D"},
         }) {
        EXPECT_EQ(VM::makeInitials(c.name), c.expected) << c.name;
    }
}

TEST(TimerSeconds, ExactLabelsOnly) {
    EXPECT_EQ(VM::seconds("10s"), 10);
    EXPECT_EQ(VM::seconds("30s"), 30);
    EXPECT_EQ(VM::seconds("5m"), 300);
    // Labels stand for plain multiples: 1h is 60 × 60 = 3600 and 7d is 7 × 86400 = 604800.
    EXPECT_EQ(VM::seconds("1h"), 3600);
    EXPECT_EQ(VM::seconds("24h"), 86400);
    EXPECT_EQ(VM::seconds("7d"), 604800);
    // Labels are neither trimmed nor case-folded. "Off" gives no value instead of 0, so callers
    // must handle the empty result.
    for (const char* absent : {"Off", "1H", "", " 1h", "24 h"})
        EXPECT_EQ(VM::seconds(absent), std::nullopt) << absent;
}

TEST_F(CoreTest, RegenerateIdentityReplacesTheEngineAndSetsTheAlias) {
    // Copied as a string because the engine it comes from is replaced below.
    const std::string oldAccount = model->cryptoEngine()->identity().accountId;
    const std::string elenaSafety = chat("chat-elena").safetyNumber;
    model->regenerateIdentity("  Field Unit  ");
    EXPECT_NE(model->cryptoEngine()->identity().accountId, oldAccount);
    EXPECT_EQ(model->localAlias(), "Field Unit");
    EXPECT_EQ(model->toastMessage(), "Generated new ML-KEM-1024 + Curve25519 identity");
    // Existing conversations keep the number derived from the previous key; a new identity does
    // not touch them.
    EXPECT_EQ(chat("chat-elena").safetyNumber, elenaSafety);  // not recomputed

    // An alias that is blank after trimming falls back to the default name.
    model->regenerateIdentity(" \n ");
    EXPECT_EQ(model->localAlias(), "Local Vault");
}

TEST(RegenerateIdentity, AFailureShowsTheDescriptionAndKeepsTheOldIdentity) {
    int calls = 0;
    HeadlessMessenger rig(kWallStart, [&]() -> std::shared_ptr<const PQCryptoEngine> {
        // Succeeds for the rig's own start-up and throws on the second call, the one made by
        // regenerateIdentity.
        if (++calls > 1) throw PrimitiveError("ML-KEM-1024 key generation failed");
        return VM::makeDefaultEngine();
    });
    const auto& model = rig.model;
    const auto engine = model->cryptoEngine();
    // A value other than the default, so the check below can tell an untouched alias from one that
    // was reset.
    model->setLocalAlias("Kept");
    model->regenerateIdentity("New");
    EXPECT_EQ(model->cryptoEngine(), engine);
    EXPECT_EQ(model->localAlias(), "Kept");
    // Here the toast is the exception's text alone, without the prefix that start adds.
    EXPECT_EQ(model->toastMessage(), "ML-KEM-1024 key generation failed");
}

TEST_F(CoreTest, ChangesAreAnnouncedWithTheirFieldAndOnlyWhenSomethingChanged) {
    recordChanges();
    model->setSearchQuery("x");
    model->setSearchQuery("x");
    // Already false, so this is as silent as the repeated query above: four calls, two
    // announcements.
    model->setIsLocked(false);
    model->setPendingReply("chat-kaito", ReplyQuote{"Kaito_Relay", "hi"});
    ASSERT_EQ(log.changes.size(), 2u);
    EXPECT_EQ(log.changes[0].field, Field::searchQuery);
    EXPECT_EQ(log.changes[1].field, Field::pendingReplyByChat);
    // A change to a per-conversation map names the conversation it concerns.
    EXPECT_EQ(log.changes[1].chatId, "chat-kaito");
    EXPECT_EQ(VM::fieldName(Field::showMyIDSheet), "showMyIDSheet");
    EXPECT_EQ(VM::fieldName(Field::toastMessage), "toastMessage");
}

TEST_F(CoreTest, ObserversSeeTheNewValueAndMayUnregisterWhileBeingTold) {
    std::vector<std::string> seen;
    // Declared before it is assigned so that the callback can capture it and drop its own
    // registration.
    VM::Subscription first;
    first = model->addObserver([&](const VM::Change& c) {
        if (c.field == Field::localAlias) seen.push_back("first:" + model->localAlias());
        // Unregisters in the middle of an announcement, which must not make the second observer
        // miss "A". It is the callback's last statement, so nothing captured is used afterwards.
        first.reset();
    });
    // The returned subscription has to be kept: its destructor ends the registration.
    const VM::Subscription second = model->addObserver([&](const VM::Change& c) {
        if (c.field == Field::localAlias) seen.push_back("second:" + model->localAlias());
    });
    model->setLocalAlias("A");
    model->setLocalAlias("B");
    EXPECT_EQ(seen, (std::vector<std::string>{"first:A", "second:A", "second:B"}));
}

TEST_F(CoreTest, ASubscriptionUnregistersWhenItGoesAndMayOutliveTheObject) {
    int told = 0;
    {
        const VM::Subscription subscription =
            model->addObserver([&](const VM::Change&) { ++told; });
        model->setLocalAlias("A");
    }
    model->setLocalAlias("B");
    EXPECT_EQ(told, 1);

    // This subscription outlives its model. Resetting it later must neither touch the destroyed
    // object nor call the observer, so the count stays at 1.
    VM::Subscription outliving = model->addObserver([&](const VM::Change&) { ++told; });
    model.reset();
    outliving.reset();  // nothing left to unregister from
    EXPECT_EQ(told, 1);
}

TEST_F(CoreTest, ReadingAReadConversationAnnouncesNothing) {
    recordChanges();
    model->markChatRead("chat-elena");  // unread count 0
    EXPECT_TRUE(log.changes.empty());
    // Clearing a real unread count gives exactly one announcement, for this conversation and not
    // for the whole list.
    model->markChatRead("chat-kaito");
    EXPECT_EQ(chat("chat-kaito").unreadCount, 0);
    ASSERT_EQ(log.changes.size(), 1u);
    EXPECT_EQ(log.changes[0].chatsChange, VM::ChatsChange::chatUpdated);
    EXPECT_EQ(log.changes[0].chatId, "chat-kaito");
}

TEST_F(CoreTest, PushingAndPoppingConversationsFollowTheNavigationPath) {
    model->pushConversation("chat-kaito");
    model->pushConversation("chat-elena");
    EXPECT_EQ(model->navigationPath(), (std::vector<std::string>{"chat-kaito", "chat-elena"}));
    // The end of the path is the conversation on top, so popping removes chat-elena, pushed last.
    model->popConversation();
    EXPECT_EQ(model->navigationPath(), (std::vector<std::string>{"chat-kaito"}));
    model->popConversation();
    // Starts recording after the earlier pushes and pops, leaving just the pop on an empty path to
    // be observed.
    recordChanges();
    model->popConversation();  // nothing open: nothing to announce
    EXPECT_TRUE(model->navigationPath().empty());
    EXPECT_TRUE(log.changes.empty());
}

}  // namespace
}  // namespace halvorn::testing
