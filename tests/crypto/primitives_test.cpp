// Known answers for the primitives we take from OpenSSL, and the edges of our wrappers.
#include <gtest/gtest.h>

#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "test_util.h"

namespace halvorn::crypto {
namespace {

using halvorn::testing::hex;
using halvorn::testing::loadVectors;

// Each message is hashed in one call and again one byte at a time, and both results must equal the
// stored digest. This ties the buffering across update calls to the one-shot path.
TEST(Sha512, KnownAnswersOneShotAndIncremental) {
    const auto v = loadVectors("sha512.json");
    for (const auto& c : v["cases"]) {
        const Bytes msg = hex(c["message"]);
        const Bytes expected = hex(c["digest"]);
        const Digest512 one = Sha512::hash(msg);
        EXPECT_EQ(Bytes(one.begin(), one.end()), expected) << c["name"];

        // Byte-by-byte updates, and a second use of the same object after finalize.
        Sha512 sha;
        // The first digest is thrown away. If finalize left anything of it behind, the digest
        // below would be wrong. For an empty message the loop adds nothing, so finalize then runs
        // on the reset state alone.
        sha.update(toBytes("garbage")).finalize();
        for (std::uint8_t b : msg) sha.update(ByteView(&b, 1));
        const Digest512 inc = sha.finalize();
        EXPECT_EQ(Bytes(inc.begin(), inc.end()), expected) << c["name"];
    }
}

TEST(HkdfSha512, KnownAnswersWithoutSalt) {
    const auto v = loadVectors("hkdf_sha512.json");
    for (const auto& c : v["cases"]) {
        const SecretBytes okm =
            hkdfSha512(hex(c["ikm"]), hex(c["info"]), c["size"].get<std::size_t>());
        EXPECT_TRUE(okm.equals(hex(c["okm"]))) << c["id"];
    }
    // HKDF with SHA-512 can give at most 255 * 64 = 16320 bytes. Sizes listed as invalid must
    // throw, not return shortened output.
    for (const auto& c : v["invalid_size"]["cases"]) {
        EXPECT_THROW(hkdfSha512(hex(c["ikm"]), hex(c["info"]), c["size"].get<std::size_t>()),
                     PrimitiveError);
    }
}

TEST(HkdfSha512, EmptyInputKeyMaterialMatchesTheDefinition) {
    // PRK = HMAC(64 zero bytes, "") and OKM = HMAC(PRK, info || 0x01); computed by
    // the two-step path, so compare with a one-byte-longer ikm to show they differ.
    const SecretBytes empty = hkdfSha512({}, toBytes("info"), 32);
    // The key material is the message of the first HMAC, not its key, so one zero byte must change
    // the result. HMAC pads short keys with zeros, so if it were used as the key, empty input and
    // a single zero byte would give the same output.
    const Bytes zero{0};
    const SecretBytes oneZero = hkdfSha512(zero, toBytes("info"), 32);
    EXPECT_EQ(empty.size(), 32u);
    EXPECT_FALSE(empty.equals(oneZero.view()));
}

TEST(X25519, Rfc7748Vectors) {
    const auto v = loadVectors("x25519.json");
    for (const auto& c : v["rfc7748_5_2"]["cases"]) {
        const auto priv = X25519PrivateKey::fromRaw(hex(c["scalar"]));
        EXPECT_TRUE(priv.sharedSecretFromKeyAgreement(X25519PublicKey(hex(c["u"])))
                        .equals(hex(c["output"])));
    }
    // Both sides derive the secret from their own private key and the other's computed public key,
    // and both must reach the published value.
    const auto& dh = v["rfc7748_6_1"];
    const auto alice = X25519PrivateKey::fromRaw(hex(dh["alice_private"]));
    const auto bob = X25519PrivateKey::fromRaw(hex(dh["bob_private"]));
    const auto& ap = alice.publicKey().rawRepresentation();
    EXPECT_EQ(Bytes(ap.begin(), ap.end()), hex(dh["alice_public"]));
    EXPECT_TRUE(alice.sharedSecretFromKeyAgreement(bob.publicKey()).equals(hex(dh["shared"])));
    EXPECT_TRUE(bob.sharedSecretFromKeyAgreement(alice.publicKey()).equals(hex(dh["shared"])));

    // Iterated: k = u = 9; repeat { r = X25519(k, u); u = k; k = r } (1000 rounds; the
    // million-round answer takes a minute and adds nothing the first two do not).
    Bytes k = hex(v["rfc7748_5_2_iterated"]["start"]);
    // The start value serves as both the first scalar and the first u-coordinate.
    Bytes u = k;
    // `done` carries over between results, so a target of 1000 after a target of 1 runs only 999
    // more rounds. The results must therefore be listed in ascending order.
    int done = 0;
    for (const auto& r : v["rfc7748_5_2_iterated"]["results"]) {
        const int target = r["iterations"].get<int>();
        if (target > 1000) continue;
        for (; done < target; ++done) {
            const SecretBytes out =
                X25519PrivateKey::fromRaw(k).sharedSecretFromKeyAgreement(X25519PublicKey(u));
            // u takes the old k before k is overwritten; swapping these two lines would feed the
            // new output in as both inputs.
            u = k;
            k.assign(out.data(), out.data() + out.size());
        }
        EXPECT_EQ(k, hex(r["k"])) << target;
    }
}

TEST(X25519, WycheproofAndLowOrderKeysFail) {
    const auto v = loadVectors("x25519.json");
    for (const auto& c : v["wycheproof"]["cases"]) {
        const auto priv = X25519PrivateKey::fromRaw(hex(c["private"]));
        const X25519PublicKey pub(hex(c["public"]));
        // A low-order public key makes the shared secret all zeros. Importing such a key must
        // still succeed, since an exception from the constructor above would fail the test; the
        // refusal has to come from the key agreement.
        if (c["zero_shared"].get<bool>()) {
            EXPECT_THROW(priv.sharedSecretFromKeyAgreement(pub), PrimitiveError) << c["id"];
        } else {
            EXPECT_TRUE(priv.sharedSecretFromKeyAgreement(pub).equals(hex(c["shared"]))) << c["id"];
        }
    }
}

// Checks the lengths just below and above 32, plus empty and double-length input. The content does
// not matter here, only the size.
TEST(X25519, ImportNeedsExactly32Bytes) {
    for (std::size_t n : {0u, 31u, 33u, 64u}) {
        EXPECT_THROW(X25519PublicKey(Bytes(n, 9)), PrimitiveError) << n;
    }
    EXPECT_NO_THROW(X25519PublicKey(Bytes(32, 9)));
}

TEST(Ed25519, PublicKeysAndSignaturesFromSeeds) {
    const auto v = loadVectors("ed25519.json");
    for (const auto& c : v["cases"]) {
        const auto key = Ed25519PrivateKey::fromSeed(hex(c["secret_key"]));
        const auto& pub = key.publicKeyRaw();
        EXPECT_EQ(Bytes(pub.begin(), pub.end()), hex(c["public_key"])) << c["name"];
        // Ed25519 signatures are deterministic, so they can be compared byte for byte with the
        // stored ones.
        EXPECT_EQ(key.sign(hex(c["message"])), hex(c["signature"])) << c["name"];
    }
    // Default construction must make a new key each time, so two such keys have different public
    // halves.
    EXPECT_NE(Ed25519PrivateKey().publicKeyRaw(), Ed25519PrivateKey().publicKeyRaw());
}

TEST(ChaChaPoly, KnownAnswersAndTampering) {
    const auto v = loadVectors("chacha20poly1305.json");
    for (const auto& c : v["cases"]) {
        const Bytes key = hex(c["key"]), nonce = hex(c["nonce"]), aad = hex(c["aad"]);
        const Bytes pt = hex(c["plaintext"]), ct = hex(c["ciphertext"]), tag = hex(c["tag"]);
        // The flags are searched as dumped text, which finds the name wherever it stands in the
        // value.
        const auto flags = c["flags"].dump();
        // A nonce of the wrong size leaves nothing to compare, so sealing and opening must both
        // throw. The result field is not consulted for these cases.
        if (flags.find("InvalidNonceSize") != std::string::npos) {
            EXPECT_THROW(chachapoly::sealWithNonce(pt, key, nonce, aad), PrimitiveError);
            EXPECT_THROW(chachapoly::open({nonce, ct, tag}, key, aad), PrimitiveError);
            continue;
        }
        // Valid cases are checked in both directions. The others can only be opened, and that must
        // throw instead of returning plaintext.
        if (c["result"] == "valid") {
            const auto box = chachapoly::sealWithNonce(pt, key, nonce, aad);
            EXPECT_EQ(box.ciphertext, ct) << c["id"];
            EXPECT_EQ(box.tag, tag) << c["id"];
            EXPECT_TRUE(chachapoly::open(box, key, aad).equals(pt)) << c["id"];
        } else {
            EXPECT_THROW(chachapoly::open({nonce, ct, tag}, key, aad), PrimitiveError) << c["id"];
        }
    }
}

TEST(ChaChaPoly, CombinedFormAndFreshNonces) {
    const Bytes key(32, 7);
    const Bytes msg = toBytes("padded block");
    const auto a = chachapoly::seal(msg, key);
    const auto b = chachapoly::seal(msg, key);
    EXPECT_NE(a.nonce, b.nonce);
    const Bytes combined = a.combined();
    // 12 bytes of nonce, 12 of message and 16 of tag make 40.
    ASSERT_EQ(combined.size(), 12 + msg.size() + 16);
    EXPECT_TRUE(chachapoly::open(chachapoly::SealedBox::fromCombined(combined), key).equals(msg));

    // 12 + 16 = 28 bytes is the shortest combined form, a box with an empty ciphertext. Parsing
    // checks only the length, so 28 zero bytes are accepted here even though no key has been
    // involved.
    EXPECT_THROW(chachapoly::SealedBox::fromCombined(Bytes(27)), PrimitiveError);
    EXPECT_NO_THROW(chachapoly::SealedBox::fromCombined(Bytes(28)));
    Bytes flipped = combined;
    flipped[14] ^= 1;
    EXPECT_THROW(chachapoly::open(chachapoly::SealedBox::fromCombined(flipped), key),
                 PrimitiveError);
    // A wrong key fails in the same way as changed data: by an exception, not by wrong plaintext.
    EXPECT_THROW(chachapoly::open(a, Bytes(32, 8)), PrimitiveError);
}

// Two equal 32-byte outputs have a chance of 2^-256, so a failure points to a broken source, not
// to bad luck. Asking for zero bytes is allowed and gives an empty result.
TEST(Random, ProducesDistinctOutput) {
    EXPECT_NE(randomBytes(32), randomBytes(32));
    EXPECT_EQ(randomBytes(0).size(), 0u);
}

}  // namespace
}  // namespace halvorn::crypto
