// The offline envelope exchange and the sample peer bundle.
#include <gtest/gtest.h>

#include <new>

#include "crypto/errors.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;

// These are the bare error texts. openEnvelope puts "Error: " in front, which the expectations
// below add themselves.
const std::string kInvalidEnvelope =
    "Invalid or corrupted hvn-sealed:v1:... envelope for this device's ML-KEM-1024 key.";
const std::string kAuthenticationFailure =
    "ChaCha20-Poly1305 authentication failed: the message was altered or sealed for another "
    "key.";

// The second party is a separate engine with its own keys, made once for the suite and shared by
// its tests. They only export its bundle and open envelopes with it, so no test depends on what
// another did.
class EnvelopeTest : public ViewModelTest {
  protected:
    static void SetUpTestSuite() { peer = new PQCryptoEngine(); }
    static void TearDownTestSuite() { delete peer; }
    static inline PQCryptoEngine* peer = nullptr;

    // Adds the peer as a contact and returns the new conversation's id.
    std::string addPeer() {
        // Reading the id at index 0 relies on addContact putting the new conversation first in the
        // list.
        EXPECT_TRUE(model->addContact(peer->exportContactBundle("Nadia Quist"), ""));
        return model->chats().at(0).id;
    }
};

TEST_F(EnvelopeTest,
       WithoutAStoredBundleTheDefaultTextIsSealedToOurOwnKeysAndOpensFromTheClipboard) {
    // The empty text is replaced by "Secret check", and as this conversation has no stored bundle
    // our own keys are used, which is why the same model can open the result.
    const std::optional<std::string> envelope = model->sealEnvelope("", "chat-elena");
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope->starts_with("hvn-sealed:v1:"));
    EXPECT_EQ(clipboard.text(), envelope);
    EXPECT_EQ(model->toastMessage(), "Sealed envelope copied (auto-clears in 30s)");

    // An empty field opens what the clipboard holds.
    EXPECT_EQ(model->openEnvelope(""), "Secret check");
    EXPECT_EQ(model->toastMessage(), "Decrypted with local ML-KEM-1024 key");
    // Passing the envelope itself gives the same answer as the clipboard route.
    EXPECT_EQ(model->openEnvelope(*envelope), "Secret check");
}

TEST_F(EnvelopeTest, AnEnvelopeForAContactOpensOnlyWithTheContactsKeys) {
    const std::string chatId = addPeer();
    const std::optional<std::string> envelope = model->sealEnvelope("Meet at nine.", chatId);
    ASSERT_TRUE(envelope);
    // The peer's engine opens it directly, without the model, which shows that the bundle stored
    // by addPeer chose the key.
    EXPECT_EQ(peer->importSealedEnvelope(*envelope), "Meet at nine.");

    // A known toast is put up first, so that a new one or a cleared one would both show.
    model->showToast("before");
    // The envelope is well formed, so it gets past the format check. With the wrong key it is the
    // ChaCha20-Poly1305 tag that fails, hence this text and not kInvalidEnvelope.
    EXPECT_EQ(model->openEnvelope(*envelope), "Error: " + kAuthenticationFailure);
    EXPECT_EQ(model->toastMessage(), "before") << "a failed opening shows no toast";
}

TEST_F(EnvelopeTest, OpeningFailuresAreShownAsErrorLines) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The first input lacks the prefix, the second has it but carries an unreadable body. Both end
    // in the same line.
    const std::vector<Case> cases{
        {"hello", "Error: " + kInvalidEnvelope},
        {"hvn-sealed:v1:@@@", "Error: " + kInvalidEnvelope},
    };
    for (const Case& c : cases) EXPECT_EQ(model->openEnvelope(c.input), c.expected) << c.input;
    // An empty field with an empty clipboard opens the empty text.
    EXPECT_EQ(model->openEnvelope(""), "Error: " + kInvalidEnvelope);
}

TEST_F(EnvelopeTest, AnUnparseableStoredBundleToastsAndAMissingConversationDoesNothing) {
    auto chats = model->chats();
    // Only the local copy changes here; the model sees the bad bundle once setChats hands the list
    // back.
    chats[1].peerContactBundle = "hvn-contact:v1:not-a-bundle";
    model->setChats(chats);
    EXPECT_FALSE(model->sealEnvelope("x", chats[1].id));
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(model->toastMessage());
    EXPECT_FALSE(model->toastMessage()->empty());
    EXPECT_FALSE(clipboard.text());

    // Cleared so that the toast of the first failure cannot be taken for one from the missing
    // conversation.
    model->setToastMessage(std::nullopt);
    EXPECT_FALSE(model->sealEnvelope("x", "chat-nobody"));
    EXPECT_FALSE(model->toastMessage());
}

TEST_F(EnvelopeTest, TheSamplePeerIsAFreshIdentityEachTime) {
    const std::string first = model->sampleContactBundle("Maya_PQ");
    // The alias is the same in both calls, so the difference has to come from the newly made
    // identity.
    const std::string second = model->sampleContactBundle("Maya_PQ");
    EXPECT_NE(first, second);
    const ParsedContactBundle parsed = PQCryptoEngine::parseContactInput(first);
    EXPECT_EQ(parsed.suggestedAlias, "Maya_PQ");
    EXPECT_TRUE(parsed.mlkemPublicKey);
    // Our own identity is not touched.
    EXPECT_NE(parsed.accountId, model->cryptoEngine()->identity().accountId);
}

TEST(SamplePeer, NoIdentityGivesAnEmptyBundle) {
    int calls = 0;
    // The first call makes the identity the model starts with; the second, made for the sample
    // bundle, throws. The counter is captured by reference and must be declared before the rig to
    // outlive it.
    HeadlessMessenger rig(kWallStart, [&]() -> std::shared_ptr<const PQCryptoEngine> {
        if (++calls > 1) throw std::bad_alloc();
        return VM::makeDefaultEngine();
    });
    EXPECT_EQ(rig.model->sampleContactBundle("Maya_PQ"), "");
}

}  // namespace
}  // namespace halvorn::testing
