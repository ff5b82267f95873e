// halvorn-cli's engine requests, through real processes.
#include <gtest/gtest.h>

#include "cli_process.h"
#include "crypto/base64.h"

namespace halvorn::testing {
namespace {

using nlohmann::json;

// Talks to real halvorn-cli processes through CliProcess, one JSON request and one JSON answer at
// a time, and compares the answers. Each process has an identity of its own, so a test plays
// several parties by starting several processes. State lasts as long as its process: keys,
// settings and cells from one request are used by later ones, which makes the order of requests
// matter. The tests cover an exchange between processes, bad input that must not end a session,
// and round trips within one identity.
TEST(CliEngine, TwoProcessesExchangeAnEnvelopeAndAThirdCannotOpenIt) {
    CliProcess alice, bob, eve;
    const json bundle = bob.request({{"op", "exportContactBundle"}, {"alias", "Bob"}});
    ASSERT_TRUE(bundle["ok"]) << bundle;

    // The bundle is all alice gets from bob, and the envelope all he gets from her. The escaped
    // bytes are a single UTF-8 character, so the text also checks that non-ASCII survives both
    // JSON and sealing.
    const json sealed = alice.request({{"op", "exportSealedEnvelope"},
                                       {"plaintext", "meet at 8 \xF0\x9F\x94\x92"},
                                       {"peerBundle", bundle["bundle"]}});
    ASSERT_TRUE(sealed["ok"]) << sealed;

    const json opened =
        bob.request({{"op", "importSealedEnvelope"}, {"envelope", sealed["envelope"]}});
    EXPECT_EQ(opened, json({{"ok", true}, {"plaintext", "meet at 8 \xF0\x9F\x94\x92"}}));

    // The envelope is well formed but sealed to bob's keys, so the failure has to come from
    // authentication and not from parsing.
    const json refused =
        eve.request({{"op", "importSealedEnvelope"}, {"envelope", sealed["envelope"]}});
    EXPECT_FALSE(refused["ok"]);
    EXPECT_NE(refused["error"].get<std::string>().find("authentication failed"), std::string::npos)
        << refused;

    EXPECT_EQ(alice.finish(), 0);
}

// Sends all lines to one process. Each answer is checked against its own line, so a missing or
// extra answer would shift the later ones and fail them.
TEST(CliEngine, EveryRequestIsAnsweredInOrderAndMalformedOnesDoNotEndTheSession) {
    CliProcess cli;
    const struct {
        std::string line;
        std::string error;  // empty: expect success
    } cases[] = {
        {"not json", "request is not valid JSON"},
        {"[1,2]", "request must be a JSON object"},
        {R"({"op":"fly"})", "unknown op \"fly\""},
        {R"({"op":"exportContactBundle"})", "missing field \"alias\""},
        {R"({"op":"deriveSafetyNumber","localKey":"%%","peerTag":""})",
         "field \"localKey\" is not valid Base64"},
        {R"({"op":"parseContactInput","input":"HVN1abcdefghijklm"})",
         "Enter a valid hvn1... Account ID or hvn-contact:v1:... bundle."},
        {R"({"op":"importSealedEnvelope","envelope":"hvn-sealed:v1:@@"})",
         "Invalid or corrupted hvn-sealed:v1:... envelope for this device's ML-KEM-1024 key."},
        {R"({"op":"stripImageMetadata","image":""})",
         "Could not decode image data for EXIF stripping."},
        {R"({"op":"sealHybridCell","plaintext":"x","peerX25519PublicKey":"AAAA"})",
         ""},  // wrong length: see below
        {R"({"op":"identity"})", ""},
    };
    for (const auto& c : cases) {
        const json answer = json::parse(cli.rawRequest(c.line));
        if (c.error.empty()) {
            // This case has an empty error in the table but is no success: "AAAA" is valid Base64
            // for 3 bytes, while an X25519 key has 32. Only the key's name is looked for, as the
            // rest of the text comes from the primitive.
            if (c.line.find("peerX25519PublicKey") != std::string::npos) {
                EXPECT_FALSE(answer["ok"]) << answer;  // the primitive's key-import error
                EXPECT_NE(answer["error"].get<std::string>().find("X25519"), std::string::npos);
            } else {
                EXPECT_TRUE(answer["ok"]) << c.line;
            }
        } else {
            // Compares the whole object, so a refusal may hold nothing besides ok and error.
            EXPECT_EQ(answer, json({{"ok", false}, {"error", c.error}})) << c.line;
        }
    }
    EXPECT_EQ(cli.finish(), 0);
}

TEST(CliEngine, HostileRequestsAreRefusedAndTheSessionGoesOn) {
    CliProcess cli({"--manual-clock"});
    const json sealed = cli.request({{"op", "sealHybridCell"}, {"plaintext", "still here"}});
    ASSERT_TRUE(sealed["ok"]) << sealed;
    // A cell with an unknown member nested within the request's depth limit opens; one
    // nested far deeper (which once overflowed the stack) is refused as a whole.
    std::string cell = sealed["cell"].dump();
    // Splices a member "x" made of nested arrays into the front of the sealed cell; substr(1)
    // drops the cell's own opening brace, which the text before it already supplies.
    auto withMember = [&](std::size_t depth) {
        return R"({"op":"openHybridCell","cell":{"x":)" + std::string(depth, '[') +
               std::string(depth, ']') + "," + cell.substr(1) + "}";
    };
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {std::string(65 * 1024 * 1024, ' '), "request line longer than 67108864 bytes"},
        {std::string(100000, '[') + std::string(100000, ']'),
         "request is not accepted: it nests deeper than 64 levels"},
        {withMember(100000), "request is not accepted: it nests deeper than 64 levels"},
        {R"({"op":"set","field":"clipboardClearSeconds","value":9223372036854775808})",
         "field \"value\" must be an integer from -9223372036854775808 to 9223372036854775807"},
        {R"({"op":"advance","seconds":9300000000})",
         "field \"seconds\" must be at most 2678400; move time in several steps"},
        {R"({"op":"advance","seconds":1e400})", "request is not valid JSON"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::parse(cli.rawRequest(c.line)), json({{"ok", false}, {"error", c.error}}))
            << c.line.substr(0, 60);
    }
    // The 60 arrays sit inside the cell and the request object, making 62 levels, within the 64
    // allowed. It also shows that the cell sealed before the refusals still opens.
    EXPECT_EQ(json::parse(cli.rawRequest(withMember(60)))["plaintext"], "still here");
    EXPECT_EQ(
        cli.request({{"op", "set"}, {"field", "clipboardClearSeconds"}, {"value", INT64_MAX}}),
        json({{"ok", true}}));
    // Exactly the limit, which is inclusive.
    EXPECT_EQ(cli.request({{"op", "advance"}, {"seconds", 2678400}}), json({{"ok", true}}));
    EXPECT_EQ(cli.finish(), 0);
}

TEST(CliEngine, IdentityCellsAndBundlesRoundTrip) {
    CliProcess cli;
    const json id = cli.request({{"op", "identity"}});
    EXPECT_EQ(id["accountId"].get<std::string>().size(), 42u);
    EXPECT_EQ(id["recoveryWords"].size(), 24u);
    // Joins the raw keys, ML-KEM first and X25519 after it. With the tag "self-root" this must
    // give the safety number that identity reports, so the order of the two is part of the format.
    Bytes localKey = *base64Decode(id["mlkemPublicKey"].get<std::string>());
    const Bytes x25519 = *base64Decode(id["x25519PublicKey"].get<std::string>());
    localKey.insert(localKey.end(), x25519.begin(), x25519.end());
    const json same = cli.request({{"op", "deriveSafetyNumber"},
                                   {"localKey", base64Encode(localKey)},
                                   {"peerTag", base64Encode(toBytes("self-root"))}});
    EXPECT_EQ(same["safetyNumber"], id["safetyNumber"]);

    // The leading space must be ignored. A bare account ID carries no keys, so those fields come
    // back null and not missing.
    const json parsed = cli.request(
        {{"op", "parseContactInput"}, {"input", " " + id["accountId"].get<std::string>()}});
    EXPECT_EQ(parsed["accountId"], id["accountId"]);
    EXPECT_TRUE(parsed["mlkemPublicKey"].is_null());
    EXPECT_TRUE(parsed["rawBundle"].is_null());

    const json bundle = cli.request({{"op", "exportContactBundle"}, {"alias", ""}});
    const json full = cli.request({{"op", "parseContactInput"}, {"input", bundle["bundle"]}});
    EXPECT_EQ(full["mlkemPublicKey"], id["mlkemPublicKey"]);
    EXPECT_EQ(full["x25519PublicKey"], id["x25519PublicKey"]);
    // An empty alias in the bundle is read back as no suggestion, not as an empty string.
    EXPECT_TRUE(full["suggestedAlias"].is_null());
    EXPECT_EQ(full["rawBundle"], bundle["bundle"]);

    // No peer key is given, so the cell is sealed to this process's own identity and can be opened
    // here.
    const json cell = cli.request({{"op", "sealHybridCell"}, {"plaintext", "to myself"}});
    ASSERT_TRUE(cell["ok"]);
    EXPECT_EQ(cell["cell"]["cellSizeBytes"], 16384);
    EXPECT_EQ(cell["cell"].size(), 8u);
    EXPECT_EQ(cli.request({{"op", "openHybridCell"}, {"cell", cell["cell"]}})["plaintext"],
              "to myself");

    // Must come last, since everything above depends on the first identity.
    const json fresh = cli.request({{"op", "regenerateIdentity"}});
    EXPECT_NE(fresh["accountId"], id["accountId"]);
    EXPECT_EQ(cli.request({{"op", "identity"}})["accountId"], fresh["accountId"]);
    // The old identity is gone: its cell no longer opens.
    EXPECT_FALSE(cli.request({{"op", "openHybridCell"}, {"cell", cell["cell"]}})["ok"]);
}

}  // namespace
}  // namespace halvorn::testing
