// Operations that reach the engine under memory pressure: std::bad_alloc (or any
// std::exception) from the engine, the allocator or an engine factory becomes the
// operation's error, and every conversation stays as it was.
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "allocation_failure.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;

// A 2x2 PNG, as the message operation tests use.
const std::vector<std::uint8_t> kPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14,
    0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// What a conversation list looks like, for telling whether anything changed.
std::vector<std::string> shape(const std::vector<ChatThread>& chats) {
    // One line per conversation, in the form "chat-elena #4: <id> <id>" for a counter of 4 and two
    // messages. It shows messages added, removed or reordered and a moved ratchet counter, but not
    // a changed text or status, as only ids are listed.
    std::vector<std::string> out;
    for (const ChatThread& c : chats) {
        std::string line = c.id + " #" + std::to_string(c.ratchetCounter) + ":";
        for (const ChatMessage& m : c.messages) line += " " + m.id.toString();
        out.push_back(line);
    }
    return out;
}

// The peer supplies a genuine contact bundle with keys other than the model's. It is made once for
// the suite, before any test arranges a failing allocation.
class MemoryPressureTest : public ViewModelTest {
  protected:
    static void SetUpTestSuite() { peer = new PQCryptoEngine(); }
    static void TearDownTestSuite() { delete peer; }
    static inline PQCryptoEngine* peer = nullptr;
};

TEST_F(MemoryPressureTest, AFailedAllocationIsTheOperationsErrorAndKeepsEveryConversation) {
    const std::string bundle = peer->exportContactBundle("Nadia Quist");
    // Sealed while memory is still available, so that the opening case below has a valid envelope
    // and can fail only for want of memory.
    const std::optional<std::string> envelope = model->sealEnvelope("kept", "chat-elena");
    ASSERT_TRUE(envelope);
    // Left pending across all the cases: a send that fails must not use up the quote, which is
    // checked after the loop.
    model->setPendingReply("chat-elena", ReplyQuote{"Elena Vance", "x"});

    struct Case {
        const char* what;
        std::size_t failAtLeast;           // bytes of the allocation that fails
        std::function<std::string()> run;  // the operation's answer, as text
        std::string answer;
        // What the failure leaves on screen: the exception's own text, some text that is not
        // pinned down, or nothing.
        enum class Toast { allocation, any, none } toast;
    };
    using enum Case::Toast;
    // Results are compared as text so that one table can hold operations of different return
    // types. A bool goes through std::to_string, so "0" means the operation returned false.
    const std::vector<Case> cases{
        {"sending", 8192, [&] { return std::to_string(model->sendMessage("hello", "chat-elena")); },
         "0", allocation},
        {"adding a contact", 1024, [&] { return std::to_string(model->addContact(bundle, "")); },
         "0", allocation},
        {"creating a group", 1,
         [&] { return std::to_string(model->createGroup("Field Team", "Elena, Nadia")); }, "0",
         allocation},
        {"attaching an image", 1,
         [&] {
             // This operation returns nothing, so its answer is the empty string and the failure
             // can be seen only in the toast.
             model->attachStrippedImageData(kPng, "photo.png", "chat-kaito");
             return std::string();
         },
         "", any},
        {"sealing an envelope", 8192,
         [&] { return model->sealEnvelope("x", "chat-elena").value_or("none"); }, "none",
         allocation},
        {"opening an envelope", 8192,
         [&] { return std::string(model->openEnvelope(*envelope).view()); },
         "Error: std::bad_alloc", none},
        {"the duress unlock", 1, [&] { return std::to_string(model->unlockWithPIN("8062")); }, "0",
         allocation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a toast; otherwise the one left by the case before could
        // satisfy the check.
        model->setToastMessage(std::nullopt);
        const auto before = shape(model->chats());
        // Set up last, right before the run. The toast reset and shape() allocate too, and an
        // earlier call would let one of them take the failure meant for the operation.
        failNextAllocationOfAtLeast(c.failAtLeast);
        const std::string answer = c.run();
        // Without this a case whose allocations all stay under its threshold would prove nothing.
        // It stops the test, since a failure still waiting could strike in a later case.
        ASSERT_TRUE(allocationFailed()) << "no allocation failed";
        EXPECT_EQ(answer, c.answer);
        switch (c.toast) {
            case allocation:
                // This is what() of std::bad_alloc as libstdc++ and libc++ word it. The standard
                // leaves the text to the implementation.
                EXPECT_EQ(model->toastMessage(), "std::bad_alloc");
                break;
            case any:  // the image decoder reports it as data it could not decode
                EXPECT_TRUE(model->toastMessage());
                break;
            case none:
                EXPECT_FALSE(model->toastMessage());
                break;
        }
        EXPECT_EQ(shape(model->chats()), before);
    }
    // The duress unlock that failed must not have left the vault half switched.
    EXPECT_EQ(model->vaultMode(), VaultMode::primary);
    EXPECT_EQ(model->pendingReplyByChat().at("chat-elena").snippet, "x");
    // The image that could not be attached leaves no entry behind.
    EXPECT_TRUE(model->pendingAttachmentByChat().empty());

    // And with memory back, the same operations go through.
    EXPECT_TRUE(model->sendMessage("hello", "chat-elena"));
    // The bundle is the one that failed in the table, so the refusal there came from memory and
    // not from the bundle.
    EXPECT_TRUE(model->addContact(bundle, ""));
}

// An engine factory that runs out of memory after the identity the object starts with.
struct FailingFactory {
    int made = 0;
    // One success covers the identity made when the model is created; the next request is the
    // first to fail.
    int allowed = 1;
    std::shared_ptr<const PQCryptoEngine> operator()() {
        // The count goes up before the test and never goes back, so once one call has thrown, all
        // later ones throw too.
        if (++made > allowed) throw std::bad_alloc();
        return VM::makeDefaultEngine();
    }
};

TEST(MemoryPressure, ANewIdentityThatCannotBeMadeKeepsTheOldOne) {
    // Shared, because copying the lambda then copies only the pointer and every copy counts on the
    // same made. A factory held by value would start a separate count in each copy.
    auto factory = std::make_shared<FailingFactory>();
    HeadlessMessenger rig(kWallStart, [factory] { return (*factory)(); });
    const auto& model = rig.model;
    // Kept for the comparisons below, which ask for the very same engine object, not for one with
    // equal contents.
    const auto engine = model->cryptoEngine();

    // The new engine has to exist before anything is replaced. When it cannot be made, the alias
    // "New" is dropped too and the three conversations stay.
    model->regenerateIdentity("New");
    EXPECT_EQ(model->cryptoEngine(), engine);
    EXPECT_EQ(model->localAlias(), "Local Vault");
    EXPECT_EQ(model->toastMessage(), "std::bad_alloc");
    EXPECT_EQ(model->chats().size(), 3u);

    // The panic wipe drops the conversations whatever happens to the keys.
    model->panicWipeAllData();
    EXPECT_EQ(model->cryptoEngine(), engine);
    EXPECT_TRUE(model->chats().empty());
    EXPECT_EQ(model->toastMessage(), "All chats & keys cryptographically wiped");

    EXPECT_EQ(model->sampleContactBundle("Maya_PQ"), "");
}

// The first call shows that the bundle is normally filled, so the empty string afterwards is due
// to the failed allocation. The caller gets "" and no exception.
TEST_F(MemoryPressureTest, AContactBundleThatCannotBeMadeIsEmpty) {
    EXPECT_TRUE(model->exportContactBundle().starts_with("hvn-contact:v1:"));
    failNextAllocationOfAtLeast(1024);
    EXPECT_EQ(model->exportContactBundle(), "");
    EXPECT_TRUE(allocationFailed());
}

// Here even the first identity fails, so there is no model to carry a toast. start() catches the
// exception and returns a null model with a line that ends in the exception's what(), so callers
// must check model before using it.
TEST(MemoryPressure, NoIdentityAtStartIsTheEntryPointsFailureLine) {
    HeadlessServices services(kWallStart);
    const VM::Started started =
        VM::start(services.scheduler, services.clipboard, services.biometrics,
                  []() -> std::shared_ptr<const PQCryptoEngine> { throw std::bad_alloc(); });
    EXPECT_EQ(started.model, nullptr);
    EXPECT_EQ(started.failure,
              "Failed to initialize Apple CryptoKit ML-KEM-1024 engine: std::bad_alloc");
}

}  // namespace
}  // namespace halvorn::testing
