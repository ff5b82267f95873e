// halvorn-cli's state requests, through a real process on the manual clock.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace halvorn::testing {
namespace {

using nlohmann::json;

// Drives halvorn-cli with JSON requests and checks the state it reports. Most tests use a fixture
// whose process runs on the manual clock, where advance moves time by exact amounts, so delivery
// steps and timeouts are tested without sleeping. Each state answer is a snapshot that must be
// fetched again after a change. chatIn picks one conversation out of such a snapshot by its id;
// when there is none it records a failure and returns a null value.
json chatIn(const json& state, const std::string& id) {
    for (const auto& c : state["chats"])
        if (c["id"] == id) return c;
    ADD_FAILURE() << "no conversation " << id;
    return json();
}

// GoogleTest builds a new fixture for each test, so each one has its own process and starting
// state. Tests that do not call finish() leave closing the input and reaping the child to
// CliProcess's destructor.
class CliState : public ::testing::Test {
  protected:
    CliProcess cli{{"--manual-clock"}};

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the answer is still returned and the test goes on. Only the request's success is
    // checked here: an operation that declines may still answer ok with a result of false or null.
    json ok(const json& request) {
        const json answer = cli.request(request);
        EXPECT_TRUE(answer["ok"]) << request << " -> " << answer;
        return answer;
    }
    json call(const std::string& name, const json& args = json::object()) {
        return ok({{"op", "call"}, {"name", name}, {"args", args}});
    }
    json state() { return ok({{"op", "state"}}); }
    void advance(double seconds) { ok({{"op", "advance"}, {"seconds", seconds}}); }
};

TEST_F(CliState, AWholeConversationWithElena) {
    const json start = state();
    EXPECT_EQ(start["filteredChats"], json({"chat-elena", "chat-kaito", "chat-mls"}));
    EXPECT_EQ(chatIn(start, "chat-elena")["ratchetCounter"], 42);

    call("sendMessage", {{"text", "Meet at nine."}, {"chatId", "chat-elena"}});
    json elena = chatIn(state(), "chat-elena");
    // Stops the test on a wrong count, since the lines below read index 2.
    ASSERT_EQ(elena["messages"].size(), 3u);
    const json sent = elena["messages"][2];
    const std::string id = sent["id"];
    EXPECT_EQ(sent["text"], "Meet at nine.");
    EXPECT_EQ(sent["stage"], "mixing");
    EXPECT_EQ(sent["cryptoProofNote"],
              "CryptoKit ML-KEM-1024 (1568B ct) + X25519 \xE2\x80\xA2 16 KB cell");
    // Times are in milliseconds: 24 × 60 × 60 × 1000 = 86,400,000, one day. The difference is
    // exact because the clock has not been advanced between the first snapshot and the sending.
    EXPECT_EQ(sent["expiresAt"].get<std::int64_t>() - start["nowDate"].get<std::int64_t>(),
              86'400'000);
    // Sending raises the counter at once, from 42 to 43, before the message is delivered; the
    // delivery text below names #43.
    EXPECT_EQ(elena["ratchetCounter"], 43);

    // The steps add up to 0.36, 1.44, 1.80 and 2.45 s after sending. The first three are 1, 4 and
    // 5 times 0.36 s. The hop index counts from zero, so index 1 reads as "Hop 2/5", and it is
    // back at 0 once the message has left the mix.
    const struct {
        double advanceBy;
        std::int64_t hop;
        const char* status;
        const char* stage;
    } timeline[] = {
        {0.36, 1, "Mixing Hop 2/5 (16 KB PQ-Sphinx)...", "mixing"},
        {1.08, 4, "Mixing Hop 5/5 (Poisson Delay)...", "mixing"},
        {0.36, 0, "In Ephemeral Swarm (TTL 24h)", "swarm"},
        {0.65, 0, "Delivered (PQ Ratchet #43)", "delivered"},
    };
    for (const auto& step : timeline) {
        advance(step.advanceBy);
        const json now = state();
        const json message = chatIn(now, "chat-elena")["messages"][2];
        // The same id and an unchanged count of three show that progress updates the message in
        // place.
        EXPECT_EQ(message["id"], id);
        EXPECT_EQ(message["statusText"], step.status);
        EXPECT_EQ(message["stage"], step.stage);
        EXPECT_EQ(now["activeMixHopIndex"], step.hop);
        EXPECT_EQ(chatIn(now, "chat-elena")["messages"].size(), 3u);
    }

    advance(0.9);  // 3.35 s after sending
    elena = chatIn(state(), "chat-elena");
    ASSERT_EQ(elena["messages"].size(), 4u);
    const json answer = elena["messages"][3];
    EXPECT_EQ(answer["senderName"], "Elena Vance");
    EXPECT_EQ(answer["text"], "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly.");
    // The answer is labelled #44, one above the chat's counter, yet its arrival leaves that
    // counter at 43.
    EXPECT_EQ(answer["statusText"], "Delivered (PQ Ratchet #44)");
    EXPECT_EQ(elena["ratchetCounter"], 43);
    EXPECT_EQ(elena["unreadCount"], 1);

    call("markChatRead", {{"chatId", "chat-elena"}});
    EXPECT_EQ(chatIn(state(), "chat-elena")["unreadCount"], 0);
    EXPECT_EQ(cli.finish(), 0);
}

TEST_F(CliState, SettingFieldsAndTheComposerMaps) {
    ok({{"op", "set"}, {"field", "readReceiptsEnabled"}, {"value", true}});
    ok({{"op", "set"}, {"field", "inboxFilter"}, {"value", "Groups"}});
    ok({{"op", "set"}, {"field", "navigationPath"}, {"value", {"chat-mls"}}});
    // The value names the chat along with its entry; the state then lists the entry under that
    // chat's id.
    ok({{"op", "set"},
        {"field", "pendingReplyByChat"},
        {"value",
         {{"chatId", "chat-mls"}, {"reply", {{"sender", "Dr. Patel"}, {"snippet", "TreeKEM"}}}}}});
    ok({{"op", "set"},
        {"field", "pendingAttachmentByChat"},
        {"value",
         {{"chatId", "chat-mls"},
          {"attachment", {{"filename", "map.jpg"}, {"cleanBytes", 10241}}}}}});
    json s = state();
    EXPECT_EQ(s["filteredChats"], json({"chat-mls"}));
    // 10,241 bytes, one more than 10 × 1024, count as two cells.
    EXPECT_EQ(s["pendingAttachmentByChat"]["chat-mls"]["cellCount"], 2);

    // Empty text is accepted here with an attachment pending, and the message gets a placeholder
    // text.
    call("sendMessage", {{"text", ""}, {"chatId", "chat-mls"}});
    // One jump of 3.35 s covers delivery and the peer's answer, which Elena's conversation goes
    // through in steps.
    advance(3.35);
    s = state();
    const json mls = chatIn(s, "chat-mls");
    EXPECT_EQ(mls["messages"][1]["text"], "(Encrypted EXIF-stripped attachment)");
    EXPECT_EQ(mls["messages"][1]["replyQuote"]["snippet"], "TreeKEM");
    // Read receipts were switched on above, and the status ends as Read where Elena's ended as
    // Delivered.
    EXPECT_EQ(mls["messages"][1]["statusText"], "Read \xE2\x80\xA2 PQ Ratchet #20");
    EXPECT_EQ(mls["messages"][2]["senderName"], "Peer Member");
    EXPECT_EQ(mls["unreadCount"], 0);  // open in the navigation path
    // Sending used up the pending reply, which now lives on as the message's quote.
    EXPECT_TRUE(s["pendingReplyByChat"].empty());

    const std::string edited = mls["messages"][1]["id"];
    ok({{"op", "set"},
        {"field", "editingMessageByChat"},
        {"value", {{"chatId", "chat-mls"}, {"messageId", edited}}}});
    // With an edit pending, sendMessage rewrites the message at index 1, trimmed, and needs no
    // clock advance.
    call("sendMessage", {{"text", " fixed "}, {"chatId", "chat-mls"}});
    s = state();
    EXPECT_EQ(chatIn(s, "chat-mls")["messages"][1]["text"], "fixed");
    EXPECT_EQ(s["toastMessage"], "Message edited");

    // Answers are compared whole, so a refusal holds just ok and error. The requests share one
    // process, which shows that it keeps answering after a refusal. Raw values are case-sensitive:
    // "groups" is refused where "Groups" was accepted above.
    const struct {
        json request;
        std::string error;
    } refused[] = {
        {{{"op", "set"}, {"field", "inboxFilter"}, {"value", "groups"}},
         "field \"value\" is not one of the raw values"},
        {{{"op", "set"}, {"field", "chats"}, {"value", json::array()}},
         "field \"chats\" cannot be set"},
        {{{"op", "set"}, {"field", "isLocked"}, {"value", "yes"}},
         "field \"value\" must be true or false"},
        {{{"op", "call"},
          {"name", "deleteMessageForMe"},
          {"args", {{"messageId", "x"}, {"chatId", "chat-mls"}}}},
         "field \"messageId\" must be a UUID"},
        {{{"op", "call"}, {"name", "fly"}}, "unknown operation \"fly\""},
        {{{"op", "advance"}, {"seconds", -1}},
         "field \"seconds\" must be a number of seconds, at least 0"},
        {{{"op", "wait"}, {"seconds", 1}}, "wait needs the real clock; use advance"},
        {{{"op", "biometrics"}, {"mode", "maybe"}},
         "field \"mode\" must be unavailable, approve or deny"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(cli.request(r.request), json({{"ok", false}, {"error", r.error}})) << r.request;
}

TEST_F(CliState, VaultBiometricsClipboardAndTheIdentityTheEngineRequestsSee) {
    ok({{"op", "set"}, {"field", "isLocked"}, {"value", true}});
    EXPECT_EQ(call("unlockWithBiometrics")["result"], false);  // unavailable at first
    ok({{"op", "biometrics"}, {"mode", "deny"}});
    EXPECT_EQ(call("unlockWithBiometrics")["result"], false);
    // The trailing space does not stop the PIN from matching. The result is true for the decoy
    // vault as well as the primary one, so the mode has to be read from the state.
    EXPECT_EQ(call("unlockWithPIN", {{"pin", "8062 "}})["result"], true);
    json s = state();
    EXPECT_EQ(s["vaultMode"], "decoy");
    EXPECT_EQ(s["localAlias"], "Notes & Errands");
    ok({{"op", "biometrics"}, {"mode", "approve"}});
    EXPECT_EQ(call("unlockWithBiometrics")["result"], true);
    EXPECT_EQ(state()["vaultMode"], "primary");

    call("copyWithAutoClear", {{"text", "hvn1secret"}, {"label", "Copied"}});
    EXPECT_EQ(ok({{"op", "clipboard"}})["text"], "hvn1secret");
    EXPECT_EQ(state()["toastMessage"], "Copied (auto-clears in 30s)");
    // The text is gone at exactly 30 s, not just after.
    advance(30);
    EXPECT_TRUE(ok({{"op", "clipboard"}})["text"].is_null());

    // Kept to compare with the identity after the wipe. The identity request and the state's
    // cryptoEngine must then agree on the new account id, which shows that both follow the
    // replacement.
    const json before = ok({{"op", "identity"}});
    call("panicWipeAllData");
    s = state();
    EXPECT_TRUE(s["chats"].empty());
    EXPECT_EQ(s["toastMessage"], "All chats & keys cryptographically wiped");
    const json after = ok({{"op", "identity"}});
    EXPECT_NE(after["accountId"], before["accountId"]);
    EXPECT_EQ(s["cryptoEngine"]["accountId"], after["accountId"]);

    // The id from before the wipe is accepted as a contact's. A blank group name gives a false
    // result, while the request itself still answers ok.
    EXPECT_EQ(call("addContact", {{"input", before["accountId"]}})["result"], true);
    EXPECT_EQ(call("createGroup", {{"name", " "}})["result"], false);
    call("regenerateIdentity", {{"alias", "Ops"}});
    s = state();
    EXPECT_EQ(s["localAlias"], "Ops");
    EXPECT_EQ(s["cryptoEngine"]["accountId"], ok({{"op", "identity"}})["accountId"]);
    EXPECT_NE(s["cryptoEngine"]["accountId"], after["accountId"]);
}

TEST_F(CliState, TheComposerNavigationAndEnvelopeOperations) {
    const json elena = chatIn(state(), "chat-elena");
    const std::string first = elena["messages"][0]["id"];
    call("replyTo", {{"messageId", first}, {"chatId", "chat-elena"}});
    call("beginEdit", {{"messageId", first}, {"chatId", "chat-elena"}});
    call("attachSample", {{"chatId", "chat-elena"}});
    json s = state();
    EXPECT_EQ(s["pendingReplyByChat"]["chat-elena"]["sender"], "Elena Vance");
    EXPECT_EQ(s["editingMessageByChat"]["chat-elena"]["id"], first);
    EXPECT_EQ(s["pendingAttachmentByChat"]["chat-elena"]["cellCount"], 3);
    // One call empties the reply, edit and attachment entries together.
    call("cancelPending", {{"chatId", "chat-elena"}});
    s = state();
    EXPECT_TRUE(s["pendingReplyByChat"].empty());
    EXPECT_TRUE(s["editingMessageByChat"].empty());
    EXPECT_TRUE(s["pendingAttachmentByChat"].empty());

    call("pushConversation", {{"chatId", "chat-kaito"}});
    call("pushConversation", {{"chatId", "chat-mls"}});
    call("popConversation");
    EXPECT_EQ(state()["navigationPath"], json({"chat-kaito"}));

    // Neither the plaintext here nor the envelope for openEnvelope below is given, so both calls
    // use defaults, and the opened text is "Secret check". The sealed envelope is also put on the
    // clipboard.
    const json sealed = call("sealEnvelope", {{"chatId", "chat-elena"}});
    ASSERT_TRUE(sealed["result"].is_string());
    EXPECT_EQ(ok({{"op", "clipboard"}})["text"], sealed["result"]);
    EXPECT_EQ(call("openEnvelope")["result"], "Secret check");
    EXPECT_TRUE(call("sealEnvelope", {{"chatId", "chat-nobody"}})["result"].is_null());
    // Unreadable input comes back as an error text in the result of a successful request, so a
    // caller cannot rely on ok alone.
    EXPECT_EQ(call("openEnvelope", {{"envelope", "hello"}})["result"],
              "Error: Invalid or corrupted hvn-sealed:v1:... envelope for this device's "
              "ML-KEM-1024 key.");
    const json sample = call("sampleContactBundle", {{"alias", "Maya_PQ"}});
    EXPECT_TRUE(sample["result"].get<std::string>().starts_with("hvn-contact:v1:"));
}

// A plain TEST, because the fixture would start the process with the manual clock. Waiting 0
// seconds exercises the request without slowing the run.
TEST(CliStateRealClock, AdvanceNeedsTheManualClockAndWaitRunsOnTheRealOne) {
    CliProcess cli;
    EXPECT_EQ(cli.request({{"op", "advance"}, {"seconds", 1}}),
              json({{"ok", false}, {"error", "advance needs --manual-clock; use wait"}}));
    EXPECT_EQ(cli.request({{"op", "wait"}, {"seconds", 0}}), json({{"ok", true}}));
    EXPECT_EQ(cli.finish(), 0);
}

}  // namespace
}  // namespace halvorn::testing
