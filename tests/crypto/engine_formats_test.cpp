// Contact bundles, sealed cells and sealed envelopes.
#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "crypto/pq_crypto_engine.h"

namespace halvorn {
namespace {

// Checks how PQCryptoEngine writes and reads contact bundles, sealed cells and sealed envelopes,
// by round trips and by feeding it damaged input. Two engines with different identities, each
// built on first use and then shared as const by the tests, act as sender and recipient. Errors
// come in three kinds that the tests keep apart: PQCryptoError for malformed text, PrimitiveError
// for key, length and authentication failures, and JsonError for a cell whose JSON cannot be read.
const PQCryptoEngine& alice() {
    static const PQCryptoEngine engine;
    return engine;
}
const PQCryptoEngine& bob() {
    static const PQCryptoEngine engine;
    return engine;
}

// Returns the case of the PQCryptoError that f throws. Other exception types are not caught here,
// so they fail the test through GoogleTest. The value returned after ADD_FAILURE only satisfies
// the return type; the failure is already recorded by then.
PQCryptoError::Case caseOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PQCryptoError& e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no PQCryptoError";
    return PQCryptoError::Case::invalidImageData;
}

// ---- errors ----

TEST(PQCryptoErrorTest, TextsAndEqualityByCase) {
    EXPECT_EQ(PQCryptoError::invalidCellSize().description(),
              "Message exceeds single 16,384-byte PQ-Sphinx cell envelope.");
    EXPECT_EQ(PQCryptoError::invalidContactFormat().description(),
              "Enter a valid hvn1... Account ID or hvn-contact:v1:... bundle.");
    EXPECT_EQ(PQCryptoError::invalidSealedEnvelope().description(),
              "Invalid or corrupted hvn-sealed:v1:... envelope for this device's ML-KEM-1024 key.");
    EXPECT_EQ(PQCryptoError::invalidImageData().description(),
              "Could not decode image data for EXIF stripping.");
    EXPECT_EQ(PQCryptoError::metadataStripFailed().description(),
              "Failed to re-encode clean image without EXIF/GPS metadata.");
    EXPECT_EQ(PQCryptoError::invalidCellSize(), PQCryptoError::invalidCellSize());
    EXPECT_FALSE(PQCryptoError::invalidCellSize() == PQCryptoError::invalidSealedEnvelope());
}

// ---- contact bundles ----

TEST(ContactBundle, ExportParsesBackToTheExporter) {
    const std::string bundle = alice().exportContactBundle("  Maya_PQ ");
    EXPECT_TRUE(bundle.starts_with("hvn-contact:v1:" + alice().identity().accountId + ":"));
    // 2196 is 15 characters of prefix, 42 of account id, 2092 and 44 of Base64 for the 1568-byte
    // and 32-byte keys, and three colons. The ten alias bytes include the spaces and add 16
    // characters, 2212 in all, so the alias is exported untrimmed and trimmed only by the parser.
    EXPECT_EQ(bundle.size(), 2196u + 4 * ((10 + 2) / 3));  // ten alias bytes

    const auto parsed = PQCryptoEngine::parseContactInput("\n  " + bundle + " \r\n");
    EXPECT_EQ(parsed.accountId, alice().identity().accountId);
    ASSERT_TRUE(parsed.mlkemPublicKey && parsed.x25519PublicKey);
    EXPECT_EQ(parsed.mlkemPublicKey->rawRepresentation(), alice().identity().mlkemPublicKey);
    EXPECT_EQ(Bytes(parsed.x25519PublicKey->rawRepresentation().begin(),
                    parsed.x25519PublicKey->rawRepresentation().end()),
              alice().identity().x25519PublicKey);
    EXPECT_EQ(parsed.suggestedAlias, "Maya_PQ");
    // rawBundle is the trimmed input, without the white space put around it above.
    EXPECT_EQ(parsed.rawBundle, bundle);
}

TEST(ContactBundle, AliasRules) {
    const std::string empty = alice().exportContactBundle("");
    // An empty alias still leaves its separating colon, so the bundle has a fourth, empty piece,
    // which parses as no alias.
    EXPECT_EQ(empty.back(), ':');
    EXPECT_EQ(empty.size(), 2196u);
    EXPECT_FALSE(PQCryptoEngine::parseContactInput(empty).suggestedAlias);
    EXPECT_FALSE(
        PQCryptoEngine::parseContactInput(alice().exportContactBundle("   ")).suggestedAlias);

    // Three pieces: no alias; a fourth piece that is not Base64: no alias, no error;
    // pieces after the fourth are ignored; invalid UTF-8 becomes U+FFFD.
    const std::string keys = empty.substr(0, empty.size() - 1);
    EXPECT_FALSE(PQCryptoEngine::parseContactInput(keys).suggestedAlias);
    EXPECT_FALSE(PQCryptoEngine::parseContactInput(keys + ":not base64!").suggestedAlias);
    EXPECT_EQ(PQCryptoEngine::parseContactInput(keys + ":" + base64Encode(toBytes("Bo")) + ":x:y")
                  .suggestedAlias,
              "Bo");
    EXPECT_EQ(PQCryptoEngine::parseContactInput(keys + ":" + base64Encode(Bytes{'A', 0xFF}))
                  .suggestedAlias,
              "A\uFFFD");
}

TEST(ContactBundle, BareAccountIds) {
    const auto parsed = PQCryptoEngine::parseContactInput("  hvn1abc def ghij  ");
    EXPECT_EQ(parsed.accountId, "hvn1abc def ghij");  // inner spaces kept
    EXPECT_FALSE(parsed.mlkemPublicKey);
    EXPECT_FALSE(parsed.x25519PublicKey);
    EXPECT_FALSE(parsed.rawBundle);
    EXPECT_FALSE(parsed.suggestedAlias);

    // Fourteen characters, "hvn1" included, is the shortest accepted id; the next check takes one
    // away.
    EXPECT_NO_THROW(PQCryptoEngine::parseContactInput("hvn1234567890a"));  // 14 characters
    EXPECT_EQ(caseOf([] { PQCryptoEngine::parseContactInput("hvn1234567890"); }),
              PQCryptoError::Case::invalidContactFormat);  // 13
    // Characters are user-perceived: ten flags are ten characters, not forty code points.
    std::string flags = "hvn1";
    // Nine flags give 4 + 9 = 13 characters, which is refused, and a tenth makes 14. The nine-flag
    // string already has 4 + 18 = 22 code points, so a count of code points would wrongly let it
    // through.
    for (int i = 0; i < 9; ++i) flags += "\U0001F1E8\U0001F1ED";
    EXPECT_THROW(PQCryptoEngine::parseContactInput(flags), PQCryptoError);
    EXPECT_NO_THROW(PQCryptoEngine::parseContactInput(flags + "\U0001F1E8\U0001F1ED"));
}

TEST(ContactBundle, RefusedInputs) {
    const std::string bundle = alice().exportContactBundle("x");
    // Cuts off the 15 characters of "hvn-contact:v1:".
    const std::string afterPrefix = bundle.substr(15);
    // In afterPrefix the account id fills indexes 0 to 41 and its colon is at 42, so searching
    // from 43 finds the colon after the ML-KEM key, and the cut leaves two pieces. That offset
    // depends on the length of the account id. The capitalised cases show that both prefixes are
    // case-sensitive.
    const std::string cases[] = {
        "",
        "   \n",
        "HVN1234567890abcdef",
        "HVN-CONTACT:V1:" + afterPrefix,
        "hvn-contact:v1:" + afterPrefix.substr(0, afterPrefix.find(':', 43)),  // two pieces
        "hvn-contact:v1:abc" + afterPrefix.substr(afterPrefix.find(':')),      // no hvn1
        "hvn-contact:v1:hvn1x:%%%%:" + base64Encode(Bytes(32)),                // key not Base64
        "hello",
    };
    for (const auto& input : cases) {
        EXPECT_EQ(caseOf([&] { PQCryptoEngine::parseContactInput(input); }),
                  PQCryptoError::Case::invalidContactFormat)
            << input.substr(0, 40);
    }
}

// These pieces are valid Base64 but not valid keys, so the error comes from the key import and is
// a PrimitiveError, not invalidContactFormat.
TEST(ContactBundle, KeyImportErrorsPassThrough) {
    const std::string mlkem = base64Encode(alice().identity().mlkemPublicKey);
    const std::string x = base64Encode(alice().identity().x25519PublicKey);
    // The key keeps its right length, so only the range check on its values can refuse it. The
    // first value takes byte 0 and the low four bits of byte 1: 0xFF and 0x0F give 0xFFF, or 4095.
    // The high four bits belong to the second value and stay as they were.
    Bytes badModulus = alice().identity().mlkemPublicKey;
    badModulus[0] = 0xFF;
    badModulus[1] |= 0x0F;  // first 12-bit value 0xFFF >= 3329
    const std::string cases[] = {
        "hvn-contact:v1:hvn1x:" + base64Encode(Bytes(1567)) + ":" + x,
        "hvn-contact:v1:hvn1x::" + x,  // empty piece: zero bytes
        "hvn-contact:v1:hvn1x:" + base64Encode(badModulus) + ":" + x,
        "hvn-contact:v1:hvn1x:" + mlkem + ":" + base64Encode(Bytes(31)),
    };
    for (const auto& input : cases) {
        EXPECT_THROW(PQCryptoEngine::parseContactInput(input), PrimitiveError)
            << input.substr(0, 40);
    }
    // The account piece is not checked beyond its prefix.
    EXPECT_EQ(PQCryptoEngine::parseContactInput("hvn-contact:v1:hvn1:" + mlkem + ":" + x).accountId,
              "hvn1");
}

// ---- sealed cells ----

TEST(SealedCell, FixedSizesWhateverTheLength) {
    // 10,188 bytes is the longest text that fits. With a 4-byte length field and 28 bytes of AEAD
    // overhead it makes 10,220 bytes, which is 3407 Base64 groups or 13,628 characters. Shorter
    // texts are padded to the same size, so the cell does not reveal the length.
    for (const std::string& text : {std::string(), std::string("hi"), std::string(10188, 'x')}) {
        const auto cell = alice().sealHybridCell(text, std::nullopt, std::nullopt);
        EXPECT_EQ(cell.cellSizeBytes, 16384);
        EXPECT_EQ(cell.mlkemCiphertextBytes, 1568);
        EXPECT_EQ(cell.x25519EphemeralBytes, 32);
        EXPECT_EQ(cell.mlkemCiphertextBase64.size(), 2092u);
        EXPECT_EQ(cell.x25519EphemeralPublicKeyBase64.size(), 44u);
        EXPECT_EQ(cell.aeadCombinedBase64.size(), 13628u);
        EXPECT_GE(cell.powElapsedMs, 1);
        EXPECT_EQ(cell.powDigestHexPrefix.size(), 8u);
        EXPECT_EQ(cell.powDigestHexPrefix.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(alice().openHybridCell(cell), text);
    }
}

TEST(SealedCell, LimitCountsUtf8Bytes) {
    EXPECT_EQ(
        caseOf([] { alice().sealHybridCell(std::string(10189, 'x'), std::nullopt, std::nullopt); }),
        PQCryptoError::Case::invalidCellSize);
    // 3396 euro signs would be exactly 10,188 bytes and fit; one more goes over, though a count of
    // characters would be far below the limit.
    std::string threeByte;
    for (int i = 0; i < 3397; ++i) threeByte += "\u20AC";  // 10191 bytes, 3397 characters
    EXPECT_EQ(caseOf([&] { alice().sealHybridCell(threeByte, std::nullopt, std::nullopt); }),
              PQCryptoError::Case::invalidCellSize);
    const std::string emoji = "\U0001F512 caf\u00E9 \u2014 \u2022";
    EXPECT_EQ(alice().openHybridCell(alice().sealHybridCell(emoji, std::nullopt, std::nullopt)),
              emoji);
}

TEST(SealedCell, TwoSealsDifferInEveryField) {
    const auto a = alice().sealHybridCell("same", std::nullopt, std::nullopt);
    const auto b = alice().sealHybridCell("same", std::nullopt, std::nullopt);
    // Equal plaintexts must not give equal output: a repeat in one of these fields would mean that
    // fresh randomness was not used for it.
    EXPECT_NE(a.mlkemCiphertextBase64, b.mlkemCiphertextBase64);
    EXPECT_NE(a.x25519EphemeralPublicKeyBase64, b.x25519EphemeralPublicKeyBase64);
    EXPECT_NE(a.aeadCombinedBase64, b.aeadCombinedBase64);
}

TEST(SealedCell, OpensOnlyForTheRecipient) {
    // Bob's keys reach Alice through an exported bundle, as they would between two devices, so
    // this also shows that parsed keys can be used for sealing.
    const auto parsed = PQCryptoEngine::parseContactInput(bob().exportContactBundle("bob"));
    const auto toBob =
        alice().sealHybridCell("for bob", parsed.mlkemPublicKey, parsed.x25519PublicKey);
    EXPECT_EQ(bob().openHybridCell(toBob), "for bob");
    // Even the sender cannot open a cell sealed for someone else.
    EXPECT_THROW(alice().openHybridCell(toBob), PrimitiveError);

    // Without peer keys the cell is sealed to the sender's own identity.
    const auto toSelf = alice().sealHybridCell("self", std::nullopt, std::nullopt);
    EXPECT_THROW(bob().openHybridCell(toSelf), PrimitiveError);
}

TEST(SealedCell, TamperingAndMalformedFields) {
    const auto cell = alice().sealHybridCell("tamper", std::nullopt, std::nullopt);

    auto flipped = cell;
    Bytes aead = *base64Decode(cell.aeadCombinedBase64);
    // A single changed bit must make authentication fail rather than yield altered text.
    aead[100] ^= 0x01;
    flipped.aeadCombinedBase64 = base64Encode(aead);
    EXPECT_THROW(alice().openHybridCell(flipped), PrimitiveError);

    // Breaks one field at a time and leaves the others valid, so the error can only come from that
    // field. Text that is not Base64 gives invalidSealedEnvelope; the well-formed but short values
    // below give PrimitiveError.
    for (auto field : {&HybridSealedCell::mlkemCiphertextBase64,
                       &HybridSealedCell::x25519EphemeralPublicKeyBase64,
                       &HybridSealedCell::aeadCombinedBase64}) {
        auto broken = cell;
        broken.*field = "not base64!";
        EXPECT_EQ(caseOf([&] { alice().openHybridCell(broken); }),
                  PQCryptoError::Case::invalidSealedEnvelope);
    }

    // 27, 1567 and 31 are each one byte short: of the 28 bytes of AEAD overhead, the 1568-byte
    // ciphertext and the 32-byte ephemeral key.
    auto shortBox = cell;
    shortBox.aeadCombinedBase64 = base64Encode(Bytes(27));
    EXPECT_THROW(alice().openHybridCell(shortBox), PrimitiveError);
    auto shortKem = cell;
    shortKem.mlkemCiphertextBase64 = base64Encode(Bytes(1567));
    EXPECT_THROW(alice().openHybridCell(shortKem), PrimitiveError);
    auto shortEphemeral = cell;
    shortEphemeral.x25519EphemeralPublicKeyBase64 = base64Encode(Bytes(31));
    EXPECT_THROW(alice().openHybridCell(shortEphemeral), PrimitiveError);

    // The informational fields are not consulted.
    auto relabelled = cell;
    relabelled.cellSizeBytes = -1;
    relabelled.mlkemCiphertextBytes = 0;
    relabelled.powDigestHexPrefix = "zz";
    EXPECT_EQ(alice().openHybridCell(relabelled), "tamper");
}

TEST(ProofOfWork, PrefixFromAQualifyingNonceHasTenZeroBits) {
    int qualifying = 0;
    for (int i = 0; i < 20; ++i) {
        const Bytes challenge(64, static_cast<std::uint8_t>(i));
        const PoWStamp stamp = PQCryptoEngine::computeLocalPoWStamp(challenge);
        EXPECT_GE(stamp.elapsedMs, 1);
        ASSERT_EQ(stamp.digestHexPrefix.size(), 8u);
        // Two zero hex digits are eight zero bits, and a third digit from 0 to 3 starts with two
        // more. For example, a prefix beginning "003" qualifies and one beginning "004" does not.
        if (stamp.digestHexPrefix.starts_with("00") &&
            std::string("0123").find(stamp.digestHexPrefix[2]) != std::string::npos) {
            ++qualifying;
        }
        // The same challenge must lead to the same digest; only the elapsed time may differ.
        EXPECT_EQ(PQCryptoEngine::computeLocalPoWStamp(challenge).digestHexPrefix,
                  stamp.digestHexPrefix);
    }
    // A search may end without a qualifying nonce and still return a stamp, so not all 20 have to
    // qualify. The challenges are constant and the search is repeatable, so this count does not
    // vary from run to run.
    EXPECT_GE(qualifying, 15);  // about 98 in 100 searches succeed
}

// ---- sealed envelopes ----

TEST(Envelope, RoundTripsWithEveryKindOfPeer) {
    // No peer, an empty string, Alice's own bundle and a bare account id. A bare id carries no
    // keys, so the engine seals to its own identity, and Alice can open all four.
    const std::optional<std::string> peers[] = {std::nullopt, std::string(),
                                                alice().exportContactBundle("me"),
                                                alice().identity().accountId};
    for (const auto& peer : peers) {
        for (const std::string text : {"", "Secret check", "slash / and \"quote\""}) {
            const std::string env = alice().exportSealedEnvelope(text, peer);
            EXPECT_TRUE(env.starts_with("hvn-sealed:v1:"));
            EXPECT_EQ(env.find_first_of(" \n"), std::string::npos);
            EXPECT_EQ(alice().importSealedEnvelope("\n  " + env + "  \r\n"), text);
        }
    }
}

TEST(Envelope, JsonFormIsCompactWithEscapedSlashes) {
    auto cell = alice().sealHybridCell("x", std::nullopt, std::nullopt);
    // Random Base64 might hold no slash, so one is planted to make the escaping visible. The
    // result is no longer a usable cell, but only its JSON form is tested here.
    cell.mlkemCiphertextBase64 = "a/b";
    const std::string json = PQCryptoEngine::cellToJson(cell);
    EXPECT_TRUE(json.starts_with(
        "{\"cellSizeBytes\":16384,\"mlkemCiphertextBytes\":1568,\"x25519EphemeralBytes\":32,"));
    EXPECT_NE(json.find("\"mlkemCiphertextBase64\":\"a\\/b\""), std::string::npos);
    EXPECT_EQ(json.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(PQCryptoEngine::cellFromJson(json).mlkemCiphertextBase64, "a/b");
}

TEST(Envelope, ReaderAcceptsAnyOrderUnescapedSlashesAndUnknownMembers) {
    // The members are in reverse order, with one slash escaped and one not. "m" is not valid
    // Base64 and is still accepted: the reader checks names and types, and decoding is left to the
    // opening of the cell.
    const std::string json =
        R"({"extra":[1,2],"powDigestHexPrefix":"00ab","aeadCombinedBase64":"q/w=","powElapsedMs":3,)"
        R"("x25519EphemeralPublicKeyBase64":"e\/f","mlkemCiphertextBase64":"m","x25519EphemeralBytes":32,)"
        R"("mlkemCiphertextBytes":1568,"cellSizeBytes":16384})";
    const auto cell = PQCryptoEngine::cellFromJson(json);
    EXPECT_EQ(cell.aeadCombinedBase64, "q/w=");
    EXPECT_EQ(cell.x25519EphemeralPublicKeyBase64, "e/f");
    EXPECT_EQ(cell.powElapsedMs, 3);
}

TEST(Envelope, ReaderRefusesMissingMembersAndWrongTypes) {
    const std::string full =
        PQCryptoEngine::cellToJson(alice().sealHybridCell("x", std::nullopt, std::nullopt));
    const std::string cases[] = {
        "",         "[]",
        "not json", full.substr(0, full.size() - 1),
        full + "x", R"({"cellSizeBytes":"16384"})",
    };
    for (const auto& c : cases)
        EXPECT_THROW(PQCryptoEngine::cellFromJson(c), JsonError) << c.substr(0, 30);
    std::string noPow = full;
    // Puts an underscore after the opening quote, so the JSON stays well formed and only the
    // expected member name is missing.
    noPow.replace(noPow.find("\"powElapsedMs\""), 1, "\"_");
    EXPECT_THROW(PQCryptoEngine::cellFromJson(noPow), JsonError);
    std::string wrongType = full;
    // 15 is the length of "powElapsedMs": with its quotes and colon, so at points to the number.
    // The replacement runs up to the next comma, which relies on another member following this
    // one.
    const auto at = wrongType.find("\"powElapsedMs\":") + 15;
    wrongType.replace(at, wrongType.find(',', at) - at, "true");
    EXPECT_THROW(PQCryptoEngine::cellFromJson(wrongType), JsonError);
}

TEST(Envelope, ImportErrors) {
    const std::string env = alice().exportSealedEnvelope("hello", std::nullopt);
    std::string innerBreak = env;
    // Position 40 is past the 14-character prefix, so the line break sits inside the Base64, where
    // trimming the ends cannot remove it.
    innerBreak.insert(40, "\n");
    const std::string invalid[] = {
        "",
        "hvn-contact:v1:" + env.substr(14),
        "HVN-SEALED:V1:" + env.substr(14),
        innerBreak,
        "hvn-sealed:v1:!!!!",
    };
    for (const auto& c : invalid) {
        EXPECT_EQ(caseOf([&] { alice().importSealedEnvelope(c); }),
                  PQCryptoError::Case::invalidSealedEnvelope)
            << c.substr(0, 30);
    }
    // Valid Base64 that is not a cell: the reader's error.
    EXPECT_THROW(
        alice().importSealedEnvelope("hvn-sealed:v1:" + base64Encode(toBytes("{\"a\":1}"))),
        JsonError);
    // Sealed for someone else: the cipher's authentication error.
    EXPECT_THROW(bob().importSealedEnvelope(env), PrimitiveError);
    // A peer bundle of spaces is parsed, not skipped.
    EXPECT_EQ(caseOf([] { alice().exportSealedEnvelope("x", std::string("   ")); }),
              PQCryptoError::Case::invalidContactFormat);
}

TEST(SealedCell, PaddedBlockLengthField) {
    // A block is a 4-byte big-endian length, the message, then padding. Length 2 before 'h', 'i',
    // 0, 0 gives "hi", while length 3 with two bytes left is refused. For 0xFFFFFFFC, adding the 4
    // header bytes in 32 bits would wrap to 0 and pass a bounds check. The optional keeps an empty
    // message, which is valid, apart from a refusal.
    const struct {
        Bytes block;
        std::optional<std::string> message;
    } cases[] = {
        {{}, std::nullopt},
        {{0, 0, 0}, std::nullopt},
        {{0, 0, 0, 0}, ""},
        {{0, 0, 0, 2, 'h', 'i', 0, 0}, "hi"},
        {{0, 0, 0, 3, 'h', 'i'}, std::nullopt},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'x'}, std::nullopt},  // near 2^32: refused, not wrapped
        {{0xFF, 0xFF, 0xFF, 0xFC}, std::nullopt},
        {{0, 0, 0, 2, 'a', 0xFF}, "a\uFFFD"},
    };
    for (const auto& c : cases) {
        if (c.message) {
            EXPECT_EQ(PQCryptoEngine::messageFromPaddedBlock(c.block), *c.message);
        } else {
            EXPECT_EQ(caseOf([&] { PQCryptoEngine::messageFromPaddedBlock(c.block); }),
                      PQCryptoError::Case::invalidSealedEnvelope);
        }
    }
}

}  // namespace
}  // namespace halvorn
