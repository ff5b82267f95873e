// After a panic wipe or a new identity, nothing of the old private keys and nothing of
// an envelope opened before it is left anywhere in the process's writable memory: not
// in the heaps (ordinary and secure), not in dead stack frames, not in OpenSSL's
// contexts. The whole memory is read through /proc/self/mem and searched for the
// secrets, kept masked by the test so that its own copies are never found.
//
// CTest runs this program twice: on the ML-KEM implementation the CPU picks, and with
// HALVORN_FORCE_PORTABLE=1 on the portable one.
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <set>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"
#include "crypto/secret_text.h"
#include "crypto/secure_memory.h"
#include "engine_secrets.h"
#include "freed_memory_kept.h"
#include "memory_scan.h"
#include "state_test_support.h"

namespace halvorn::testing {
namespace {

// Long enough to live outside any string's inline buffer, and found nowhere by chance.
constexpr MaskedLiteral kMarker =
    "Wipe marker 7Q: the orchard gate opens at 06:40, bring the blue ledgers.";

// The marker in pieces: freeing a buffer overwrites its first 16 bytes with the
// allocator's own links, and a piece further on is still there.
constexpr std::size_t kMarkerPiece = 24;

void addMarkerNeedles(std::vector<MaskedNeedle>& needles, const std::string& label) {
    const auto masked = kMarker.masked();
    for (std::size_t at = 0; at + kMarkerPiece <= masked.size(); at += kMarkerPiece) {
        needles.push_back(MaskedNeedle::fromMasked(
            label + " [" + std::to_string(at) + "]",
            {masked.begin() + static_cast<std::ptrdiff_t>(at),
             masked.begin() + static_cast<std::ptrdiff_t>(at + kMarkerPiece)}));
    }
}

// The marker in clear, built in wiped memory one character at a time.
SecretText unmaskedMarker() {
    SecretText text;
    text.reserve(kMarker.masked().size());
    for (std::uint8_t masked : kMarker.masked()) {
        const char c = static_cast<char>(masked ^ kNeedleMask);
        text.append(std::string_view(&c, 1));
    }
    return text;
}

// An envelope for `recipient` sealed here rather than by an engine, so that the test
// knows every secret that opening it recomputes: the ML-KEM message m and shared secret
// K, the X25519 shared secret and the cell key.
struct KnownEnvelope {
    std::string text;
    std::vector<MaskedNeedle> secrets;
};

KnownEnvelope sealKnowingEverySecret(const PQCryptoEngine& recipient, const SecretText& message) {
    const HybridIdentity& id = recipient.identity();
    SecretBytes m(mlkem::kSeedBytes);
    crypto::randomBytes(m.mutableView());
    const mlkem::Encapsulation kem = mlkem::encapsulateInternal(
        id.mlkemPublicKey, std::span<const std::uint8_t, mlkem::kSeedBytes>(m.data(), m.size()));
    const crypto::X25519PrivateKey ephemeral;
    const SecretBytes kx =
        ephemeral.sharedSecretFromKeyAgreement(crypto::X25519PublicKey(id.x25519PublicKey));
    const auto& ephemeralPublic = ephemeral.publicKey().rawRepresentation();

    // HKDF-SHA-512 over Kx || Km || the ephemeral public key, as the cell format says.
    SecretBytes ikm(kx.size() + kem.sharedSecret.size() + ephemeralPublic.size());
    std::size_t at = 0;
    for (std::uint8_t b : kx.view()) ikm[at++] = b;
    for (std::uint8_t b : kem.sharedSecret.view()) ikm[at++] = b;
    for (std::uint8_t b : ephemeralPublic) ikm[at++] = b;
    constexpr std::string_view kInfo = "halvorn-v1/hybrid-cell";
    const SecretBytes key = crypto::hkdfSha512(
        ikm.view(), ByteView(reinterpret_cast<const std::uint8_t*>(kInfo.data()), kInfo.size()),
        32);

    SecretBytes block(PQCryptoEngine::paddedBlockBytes);
    const auto n = static_cast<std::uint32_t>(message.size());
    block[0] = static_cast<std::uint8_t>(n >> 24);
    block[1] = static_cast<std::uint8_t>(n >> 16);
    block[2] = static_cast<std::uint8_t>(n >> 8);
    block[3] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < message.size(); ++i)
        block[4 + i] = static_cast<std::uint8_t>(message.data()[i]);
    const crypto::chachapoly::SealedBox box = crypto::chachapoly::seal(block.view(), key.view());

    HybridSealedCell cell;
    cell.cellSizeBytes = PQCryptoEngine::cellSizeBytes;
    cell.mlkemCiphertextBytes = static_cast<std::int64_t>(kem.ciphertext.size());
    cell.x25519EphemeralBytes = static_cast<std::int64_t>(ephemeralPublic.size());
    cell.mlkemCiphertextBase64 = base64Encode(kem.ciphertext);
    cell.x25519EphemeralPublicKeyBase64 = base64Encode(ephemeralPublic);
    cell.aeadCombinedBase64 = base64Encode(box.combined());
    cell.powElapsedMs = 1;
    cell.powDigestHexPrefix = "00000000";
    const std::string json = PQCryptoEngine::cellToJson(cell);

    KnownEnvelope envelope;
    envelope.text =
        std::string(PQCryptoEngine::sealedEnvelopePrefix) +
        base64Encode(ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    envelope.secrets.push_back(MaskedNeedle::fromSecret("ML-KEM m", m.view()));
    envelope.secrets.push_back(
        MaskedNeedle::fromSecret("ML-KEM shared secret", kem.sharedSecret.view()));
    envelope.secrets.push_back(MaskedNeedle::fromSecret("X25519 shared secret", kx.view()));
    envelope.secrets.push_back(MaskedNeedle::fromSecret("cell key", key.view()));
    return envelope;
}

std::set<std::string> labelsOf(const std::vector<MemoryHit>& hits) {
    std::set<std::string> labels;
    for (const MemoryHit& h : hits) labels.insert(h.needle);
    return labels;
}

class WipeScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!memoryScanSupported()) GTEST_SKIP() << "no whole-memory scan under AddressSanitizer";
        // Freed copies stay where they were, so each one is found.
        ASSERT_TRUE(freedOpensslMemoryIsKept());
        // As both programs do: keys in the secure heap.
        crypto::initSecureHeap();
        RecordProperty("mlkem",
                       mlkem::activeBackend() == mlkem::Backend::avx2 ? "avx2" : "portable");
    }
};

TEST_F(WipeScanTest, NothingOfTheOldKeysOrOfAnOpenedMessageOutlivesTheWipe) {
    struct Case {
        const char* name;
        void (*wipe)(MessengerViewModel&);
    };
    const Case cases[] = {
        {"panic wipe", [](MessengerViewModel& m) { m.panicWipeAllData(); }},
        {"new identity", [](MessengerViewModel& m) { m.regenerateIdentity("Field Kit"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler{kWallStart};
        InMemoryClipboard clipboard{scheduler};
        StandInBiometricService biometrics;
        const auto model = MessengerViewModel::create(scheduler, clipboard, biometrics);

        std::vector<MaskedNeedle> needles = SecretsProbe::privateKeyNeedles(*model->cryptoEngine());
        addMarkerNeedles(needles, "opened message");
        {
            const SecretText marker = unmaskedMarker();
            KnownEnvelope envelope = sealKnowingEverySecret(*model->cryptoEngine(), marker);
            for (MaskedNeedle& n : envelope.secrets) needles.push_back(std::move(n));
            // As the chat info sheet opens a pasted envelope.
            const SecretText opened = model->openEnvelope(envelope.text);
            ASSERT_TRUE(opened == marker.view());

            // The search finds each secret while it is in use, and only where it belongs:
            // the keys and the two texts in the secure heap, nothing in dead stack frames,
            // in freed memory or in OpenSSL's contexts.
            const std::vector<MemoryHit> before = findInWritableMemory(needles);
            const std::set<std::string> found = labelsOf(before);
            for (const char* label : {"ML-KEM s_hat bytes [0]", "ML-KEM s_hat bytes [1504]",
                                      "ML-KEM z", "X25519 private key", "Ed25519 private key",
                                      "opened message [0]", "opened message [48]"}) {
                EXPECT_TRUE(found.contains(label)) << label << " not found before the wipe";
            }
            std::vector<MemoryHit> astray;
            for (const MemoryHit& h : before) {
                if (!CRYPTO_secure_allocated(reinterpret_cast<const void*>(h.address)))
                    astray.push_back(h);
            }
            EXPECT_TRUE(astray.empty()) << describe(astray);
        }
        c.wipe(*model);
        scheduler.advance(5.0);  // the toast comes and goes

        const std::vector<MemoryHit> after = findInWritableMemory(needles);
        EXPECT_TRUE(after.empty()) << describe(after);
    }
}

TEST_F(WipeScanTest, ASecretTextLeavesNothingBehindAsItGrowsMovesAndDies) {
    std::vector<MaskedNeedle> needles;
    addMarkerNeedles(needles, "marker");
    {
        SecretText text = unmaskedMarker();
        // Growing moves it to ever larger buffers; moving hands the last one on.
        for (int i = 0; i < 10; ++i) text.append(std::string(1000, 'x'));
        SecretText moved = std::move(text);
        SecretText assigned;
        assigned = std::move(moved);
        ASSERT_EQ(labelsOf(findInWritableMemory(needles)).size(), needles.size())
            << "the search works";
    }
    const std::vector<MemoryHit> after = findInWritableMemory(needles);
    EXPECT_TRUE(after.empty()) << describe(after);
}

}  // namespace
}  // namespace halvorn::testing
