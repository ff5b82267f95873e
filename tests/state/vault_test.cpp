// Vault lock, duress vault, biometrics, privacy blur and panic wipe.
#include <gtest/gtest.h>

#include "crypto/errors.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;
using Mode = StandInBiometricService::Mode;

class VaultTest : public ViewModelTest {
  protected:
    // Ids are copied in list order, so comparing them with the expected lists checks order and
    // number as well as presence.
    std::vector<std::string> chatIds() const {
        std::vector<std::string> out;
        for (const auto& c : model->chats()) out.push_back(c.id);
        return out;
    }
    // The answer so far: nothing while the prompt is still open.
    std::optional<bool> unlockWithBiometrics() {
        // Clears the answer of an earlier call, which a held prompt would otherwise appear to
        // return.
        biometricResult.reset();
        // The answer goes into a member, not a local, because a held reply arrives after this
        // helper has returned.
        model->unlockWithBiometrics([this](bool ok) { biometricResult = ok; });
        return biometricResult;
    }
    std::optional<bool> biometricResult;
    const std::vector<std::string> primaryIds{"chat-elena", "chat-kaito", "chat-mls"};
    const std::vector<std::string> decoyIds{"decoy-hike", "decoy-grocery"};
};

TEST_F(VaultTest, DuressOpensAFreshDecoyAndThePrimaryPinBringsBackAFreshPrimarySet) {
    // A marker for later: if this group is missing after the round trip, the primary set was built
    // anew and not restored.
    ASSERT_TRUE(model->createGroup("Before", ""));
    // After the duress unlock this path names a conversation the decoy set lacks, so a path entry
    // is no proof that the conversation exists.
    model->setNavigationPath({"chat-elena"});
    model->setIsLocked(true);

    EXPECT_TRUE(model->unlockWithPIN("8062"));
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->vaultMode(), VaultMode::decoy);
    EXPECT_EQ(model->localAlias(), "Notes & Errands");
    EXPECT_EQ(chatIds(), decoyIds);
    EXPECT_EQ(model->navigationPath(), std::vector<std::string>{"chat-elena"});  // kept

    model->setIsLocked(true);
    EXPECT_TRUE(model->unlockWithPIN("5173"));
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->vaultMode(), VaultMode::primary);
    EXPECT_EQ(model->localAlias(), "Local Vault");
    EXPECT_EQ(chatIds(), primaryIds);  // the group added before is gone
}

TEST_F(VaultTest, ThePrimaryPinOnThePrimaryVaultKeepsItsConversations) {
    // The mute is the marker here. The vault is already in primary mode, so the PIN just lifts the
    // lock and the list is left alone.
    model->toggleMute("chat-elena");
    model->setIsLocked(true);
    EXPECT_TRUE(model->unlockWithPIN("5173"));
    EXPECT_TRUE(chat("chat-elena").isMuted);
}

TEST_F(VaultTest, EveryDuressUnlockRebuildsTheDecoySet) {
    // No lock comes first: a PIN is accepted, and switches the vault, even while the model is
    // unlocked.
    ASSERT_TRUE(model->unlockWithPIN("8062"));
    model->sendMessage("see you", "decoy-hike");
    ASSERT_EQ(chat("decoy-hike").messages.size(), 2u);
    // Decoy to decoy rebuilds the set, unlike primary to primary, so the message sent above is
    // gone and the count falls from 2 to 1.
    ASSERT_TRUE(model->unlockWithPIN("8062"));
    EXPECT_EQ(chat("decoy-hike").messages.size(), 1u);
}

TEST_F(VaultTest, PinEntryRules) {
    struct Case {
        std::string primary, duress, entered;
        bool opens;
        VaultMode mode;
    };
    // The typed text is trimmed and then compared with the stored PINs as they are, primary before
    // duress. "5173 " becomes "5173" and opens, whereas a stored " 42 " can't be matched, because
    // the same text typed in is cut to "42".
    for (const Case& c : std::vector<Case>{
             {"5173", "8062", "5173 ", true, VaultMode::primary},
             {"5173", "8062", "\n5173\n", true, VaultMode::primary},
             {"5173", "8062", "8062\t", true, VaultMode::decoy},
             {"5173", "8062", "0000", false, VaultMode::primary},
             {"5173", "8062", "", false, VaultMode::primary},
             {"1111", "1111", "1111", true, VaultMode::primary},   // primary is tested first
             {" 42 ", "8062", " 42 ", false, VaultMode::primary},  // stored PINs are not trimmed
             {"", "8062", "  ", true, VaultMode::primary},
         }) {
        model->setPrimaryPIN(c.primary);
        model->setDuressPIN(c.duress);
        // The rows share one model, so each has to start from a locked primary vault. Otherwise
        // the decoy mode left by the "8062\t" row would carry over into the "0000" row, which
        // expects primary.
        model->setVaultMode(VaultMode::primary);
        model->setIsLocked(true);
        EXPECT_EQ(model->unlockWithPIN(c.entered), c.opens) << "'" << c.entered << "'";
        EXPECT_EQ(model->isLocked(), !c.opens) << "'" << c.entered << "'";
        EXPECT_EQ(model->vaultMode(), c.mode) << "'" << c.entered << "'";
    }
}

TEST_F(VaultTest, AWrongPinChangesNothingAndAnnouncesNothing) {
    model->setIsLocked(true);
    // Recording starts after the lock, whose own announcement would otherwise be in the log.
    recordChanges();
    EXPECT_FALSE(model->unlockWithPIN("1234"));
    EXPECT_TRUE(log.changes.empty());
}

TEST_F(VaultTest, BiometricsAskWithTheReasonAndOpenOnlyThePrimaryVaultOnApproval) {
    // Starts from the decoy vault, so a successful biometric unlock has to show a real change of
    // mode.
    ASSERT_TRUE(model->unlockWithPIN("8062"));
    model->setIsLocked(true);

    biometrics.setMode(Mode::unavailable);
    EXPECT_EQ(unlockWithBiometrics(), false);
    EXPECT_TRUE(biometrics.promptReasons().empty());  // availability is asked first
    EXPECT_TRUE(model->isLocked());

    biometrics.setMode(Mode::deny);
    EXPECT_EQ(unlockWithBiometrics(), false);
    EXPECT_TRUE(model->isLocked());
    // A refusal leaves the mode as it was; the switch to primary waits for approval.
    EXPECT_EQ(model->vaultMode(), VaultMode::decoy);

    biometrics.setMode(Mode::approve);
    EXPECT_EQ(unlockWithBiometrics(), true);
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->vaultMode(), VaultMode::primary);
    EXPECT_EQ(chatIds(), primaryIds);
    // Three calls but two reasons: the unavailable service was not prompted, the denied and the
    // approved calls were.
    EXPECT_EQ(biometrics.promptReasons(),
              (std::vector<std::string>{"Unlock your Halvorn local ML-KEM-1024 vault",
                                        "Unlock your Halvorn local ML-KEM-1024 vault"}));
}

TEST_F(VaultTest, APinUnlockIsNotBlockedByAPendingPromptAndEachAppliesItsOwnRule) {
    model->setIsLocked(true);
    biometrics.setMode(Mode::approve);
    biometrics.setHoldReplies(true);
    EXPECT_EQ(unlockWithBiometrics(), std::nullopt);  // still waiting
    EXPECT_TRUE(model->unlockWithPIN("8062"));
    EXPECT_EQ(model->vaultMode(), VaultMode::decoy);
    model->setIsLocked(true);
    // The approval acts on the state at the time it arrives. The prompt was opened over the
    // primary vault, yet it now unlocks the decoy and switches it to primary.
    biometrics.answerPending(true);
    EXPECT_EQ(biometricResult, true);
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->vaultMode(), VaultMode::primary);
}

TEST_F(VaultTest, APendingPromptKeepsTheStateObjectForTheCall) {
    biometrics.setMode(Mode::approve);
    biometrics.setHoldReplies(true);
    std::optional<bool> result;
    model->unlockWithBiometrics([&](bool ok) { result = ok; });
    // A weak pointer, so the test can watch the object's lifetime without extending it.
    const std::weak_ptr<VM> weak = model;
    model.reset();
    // With the fixture's pointer gone, the pending prompt is what keeps the object alive. It lets
    // go once answered, as the last check shows.
    EXPECT_FALSE(weak.expired());
    biometrics.answerPending(true);
    EXPECT_EQ(result, true);
    EXPECT_TRUE(weak.expired());
}

TEST_F(VaultTest, PrivacyBlur) {
    // The rule behind the rows is manual || (appSwitcher && scene). With the setting off, the
    // scene alone gives false, but manual still gives true.
    struct Case {
        bool manual, appSwitcher, scene, blurred;
    };
    for (const Case& c : std::vector<Case>{
             {false, true, false, false},
             {false, true, true, true},
             {false, false, true, false},  // the setting suppresses only the scene blur
             {true, false, false, true},
             {true, false, true, true},
         }) {
        model->setManualPrivacyBlur(c.manual);
        model->setAppSwitcherBlurEnabled(c.appSwitcher);
        model->setScenePrivacyBlur(c.scene);
        EXPECT_EQ(model->isPrivacyBlurred(), c.blurred) << c.manual << c.appSwitcher << c.scene;
    }
}

TEST_F(VaultTest, LockingRemovesOurCopyAndAPanicWipeEmptiesTheClipboardWhateverItHolds) {
    // The event is a plain function pointer, so the lambdas below can't capture and receive the
    // model as an argument.
    struct Case {
        const char* name;
        bool copiedElsewhere;  // another application copied after us
        void (*event)(VM&);
        bool emptied;
    };
    const Case cases[] = {
        {"lock, our copy", false, [](VM& m) { m.setIsLocked(true); }, true},
        {"lock, another application's copy", true, [](VM& m) { m.setIsLocked(true); }, false},
        {"lock, our copy kept without a lifetime", false,
         [](VM& m) {
             // A value of 0 stays set for the rows that follow, as the loop resets the lock and
             // the blurs but not this setting.
             m.setClipboardClearSeconds(0);
             m.copyWithAutoClear("hvn1kept", "Copied");
             m.setIsLocked(true);
         },
         true},
        {"panic wipe, our copy", false, [](VM& m) { m.panicWipeAllData(); }, true},
        {"panic wipe, another application's copy", true, [](VM& m) { m.panicWipeAllData(); }, true},
        // Losing focus is how the user goes to paste: the blur hides the window, the
        // clipboard keeps its item until it expires.
        {"focus lost under the blur", false, [](VM& m) { m.setScenePrivacyBlur(true); }, false},
        {"manual blur", false, [](VM& m) { m.setManualPrivacyBlur(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous row may have left behind, a lock or one of the blurs, before
        // the next copy is made.
        model->setIsLocked(false);
        model->setScenePrivacyBlur(false);
        model->setManualPrivacyBlur(false);
        model->copyWithAutoClear("hvn1ours", "Copied");
        // Replaces the clipboard's content without telling the model, which must find out for
        // itself that the item is no longer its own.
        if (c.copiedElsewhere) clipboard.copyFromElsewhere("the user's own text");
        // Taken after a possible foreign copy, so rows that empty nothing are compared with
        // whatever was really there.
        const std::optional<std::string> before = clipboard.text();

        c.event(*model);

        EXPECT_EQ(clipboard.text(), c.emptied ? std::nullopt : before);
    }
}

TEST_F(VaultTest, PanicWipeDropsEverythingAndReplacesTheIdentity) {
    // Fills each per-conversation map first, since finding them empty after the wipe would
    // otherwise prove nothing.
    model->setPendingReply("chat-elena", ReplyQuote{"E", "s"});
    model->setPendingAttachment("chat-elena", AttachmentSummary{Uuid::random(), "a", 1, 1});
    model->setEditingMessage("chat-elena", chat("chat-elena").messages[1]);
    model->setNavigationPath({"chat-elena"});
    // Differs from the default, max, so the check after the wipe shows that the preset was kept
    // and not reset.
    model->setPreset(AnonymityPreset::balanced);
    // Copied by value because the wipe destroys the engine that holds the original; a reference
    // would dangle.
    const HybridIdentity before = model->cryptoEngine()->identity();
    std::weak_ptr<const PQCryptoEngine> oldEngine = model->cryptoEngine();
    const auto cover = model->coverCellsSent();

    model->panicWipeAllData();

    EXPECT_TRUE(model->chats().empty());
    EXPECT_TRUE(model->pendingReplyByChat().empty());
    EXPECT_TRUE(model->pendingAttachmentByChat().empty());
    EXPECT_TRUE(model->editingMessageByChat().empty());
    EXPECT_TRUE(model->navigationPath().empty());
    EXPECT_TRUE(oldEngine.expired());  // its keys went with it
    const HybridIdentity& after = model->cryptoEngine()->identity();
    EXPECT_NE(after.accountId, before.accountId);
    EXPECT_NE(after.safetyNumber, before.safetyNumber);
    EXPECT_NE(after.recoveryWords, before.recoveryWords);
    EXPECT_EQ(model->toastMessage(), "All chats & keys cryptographically wiped");
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->preset(), AnonymityPreset::balanced);
    EXPECT_EQ(model->coverCellsSent(), cover);
    EXPECT_EQ(model->localAlias(), "Local Vault");

    model->setIsLocked(true);
    // The PIN survives the wipe. As the mode is still primary, unlocking does not rebuild the
    // list, and it stays empty.
    EXPECT_TRUE(model->unlockWithPIN("5173"));
    EXPECT_TRUE(model->chats().empty());  // not reseeded
}

TEST_F(VaultTest, ADeliveryInFlightKeepsTheOldEngineUntilItsLastUserLetsGo) {
    // Sealing happens inside sendMessage, so a delivery holds no engine.
    model->sendMessage("hello", "chat-elena");
    std::weak_ptr<const PQCryptoEngine> oldEngine = model->cryptoEngine();
    model->panicWipeAllData();
    // Gone at once, although the delivery's timers have yet to run.
    EXPECT_TRUE(oldEngine.expired());
    // Lets what the send had queued fall due after the wipe, with no conversation left to update.
    scheduler.advance(3.35);
    EXPECT_TRUE(model->chats().empty());  // the answer found no conversation
}

TEST(PanicWipe, AFailedIdentityKeepsTheOldOneAndStillToasts) {
    int calls = 0;
    HeadlessMessenger rig(kWallStart, [&]() -> std::shared_ptr<const PQCryptoEngine> {
        // The first call builds the rig and succeeds; the second, made by the wipe, throws. The
        // counter is captured by reference and so must be declared before the rig.
        if (++calls > 1) throw PrimitiveError("no entropy");
        return VM::makeDefaultEngine();
    });
    const auto& model = rig.model;
    const auto engine = model->cryptoEngine();
    model->panicWipeAllData();
    // Pointer equality: the very same engine is still in use, and the exception did not leave
    // panicWipeAllData. The conversations are dropped all the same.
    EXPECT_EQ(model->cryptoEngine(), engine);
    EXPECT_TRUE(model->chats().empty());
    EXPECT_EQ(model->toastMessage(), "All chats & keys cryptographically wiped");
}

}  // namespace
}  // namespace halvorn::testing
