// The identity an engine derives from its keys.
#include <gtest/gtest.h>

#include <set>

#include "crypto/pq_crypto_engine.h"

namespace halvorn {
namespace {

// Pins the text forms derived from an engine's keys: account ID, safety number and recovery words.
// Tests that inspect one identity share a const engine, built on the first call, while the last
// test builds two of its own to compare. The derivations are static functions, so the other tests
// feed them fixed bytes and check the exact text or its form.
const PQCryptoEngine& sharedEngine() {
    static const PQCryptoEngine engine;
    return engine;
}

TEST(Identity, AccountIdShapeAndAlphabet) {
    const auto& id = sharedEngine().identity();
    ASSERT_EQ(id.accountId.size(), 42u);
    EXPECT_TRUE(id.accountId.starts_with("hvn1"));
    // The search starts at 4 because the prefix's own 1 is not among the 32 symbols, which also
    // leave out b, i and o.
    EXPECT_EQ(id.accountId.find_first_not_of("023456789acdefghjklmnpqrstuvwxyz", 4),
              std::string::npos);
    EXPECT_EQ(id.mlkemPublicKey.size(), 1568u);
    EXPECT_EQ(id.x25519PublicKey.size(), 32u);
    EXPECT_EQ(id.ed25519PublicKey.size(), 32u);
    EXPECT_EQ(id.recoveryWords.size(), 24u);
}

TEST(Identity, AccountIdUsesTheLowFiveBitsOfTheFirst38Bytes) {
    Bytes digest(64, 0xAB);
    digest[0] = 0x00;
    digest[1] = 0x01;
    digest[2] = 0x1F;
    digest[3] = 0x20;
    digest[4] = 0xFF;
    digest[38] = 0x00;  // beyond the 38th byte: ignored
    // Byte mod 32 picks the symbol, so 0x1F and 0xFF both give z. The last character comes from
    // digest[37]: 0xAB mod 32 = 11, which is d. Reading one byte further would end the ID in 0.
    const std::string id = PQCryptoEngine::encodeAccountId(digest);
    EXPECT_EQ(id.substr(0, 9), "hvn102z0z");
    EXPECT_EQ(id.size(), 42u);
    EXPECT_EQ(id.back(), "023456789acdefghjklmnpqrstuvwxyz"[0xAB % 32]);
}

TEST(Identity, SafetyNumberIsStoredFromTheKeysAndSelfRoot) {
    const auto& id = sharedEngine().identity();
    // The order matters: the 1568 ML-KEM bytes come first, then the 32 X25519 bytes.
    Bytes local = id.mlkemPublicKey;
    local.insert(local.end(), id.x25519PublicKey.begin(), id.x25519PublicKey.end());
    EXPECT_EQ(PQCryptoEngine::deriveSafetyNumber(local, toBytes("self-root")), id.safetyNumber);
}

TEST(Identity, SafetyNumberFormAndAsymmetry) {
    for (const auto& [local, tag] :
         {std::pair{Bytes{}, Bytes{}}, std::pair{toBytes("a"), toBytes("b")}}) {
        const std::string sn = PQCryptoEngine::deriveSafetyNumber(local, tag);
        // Twelve blocks of five digits and eleven separators: 60 + 11 = 71.
        ASSERT_EQ(sn.size(), 71u);
        EXPECT_EQ(sn[35], '\n');
        for (std::size_t i = 0; i < sn.size(); ++i) {
            const std::size_t col = i % 36;
            // Index 35 is the line break, but 35 % 6 == 5 would demand a space there. The second
            // line starts at 36, so i % 36 restarts its columns at 0.
            if (i == 35) continue;
            if (col % 6 == 5) {
                EXPECT_EQ(sn[i], ' ') << i;
            } else {
                EXPECT_TRUE(sn[i] >= '0' && sn[i] <= '9') << i;
            }
        }
    }
    EXPECT_NE(PQCryptoEngine::deriveSafetyNumber(toBytes("a"), toBytes("b")),
              PQCryptoEngine::deriveSafetyNumber(toBytes("b"), toBytes("a")));
}

// Blocks are SHA-512 iterations read little-endian modulo 100000: a value below
// 10000 keeps its leading zeros. Found by search, so this pins the formatting.
TEST(Identity, SafetyNumberBlocksKeepLeadingZeros) {
    bool sawShortValue = false;
    for (int i = 0; i < 200 && !sawShortValue; ++i) {
        const std::string sn = PQCryptoEngine::deriveSafetyNumber(toBytes(std::to_string(i)), {});
        for (std::size_t at = 0; at < sn.size(); at += 6) {
            if (sn[at] == '0') sawShortValue = true;
        }
        // A block printed without its leading zeros would make the text shorter than 71.
        EXPECT_EQ(sn.size(), 71u);
    }
    EXPECT_TRUE(sawShortValue);
}

TEST(Identity, RecoveryWordsFollowTheTable) {
    Bytes digest(64);
    // With digest[i] = 3i, word i is table[10i mod 32], so the first four come from entries 0, 10,
    // 20 and 30.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 3);
    const auto words = PQCryptoEngine::generateRecoveryWords(digest);
    ASSERT_EQ(words.size(), 24u);
    // Word i is table[(digest[i] + 7 i) mod 32].
    const std::vector<std::string> head(words.begin(), words.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"lattice", "silent", "shield", "ridge"}));
    // A short input wraps around.
    EXPECT_EQ(PQCryptoEngine::generateRecoveryWords(Bytes{1})[1], "quantum");  // (1 + 7) mod 32 = 8
}

TEST(Identity, TwoEnginesDiffer) {
    const PQCryptoEngine a, b;
    EXPECT_NE(a.identity().mlkemPublicKey, b.identity().mlkemPublicKey);
    EXPECT_NE(a.identity().x25519PublicKey, b.identity().x25519PublicKey);
    EXPECT_NE(a.identity().accountId, b.identity().accountId);
    EXPECT_NE(a.identity().safetyNumber, b.identity().safetyNumber);
    EXPECT_NE(a.identity().recoveryWords, b.identity().recoveryWords);
}

}  // namespace
}  // namespace halvorn
