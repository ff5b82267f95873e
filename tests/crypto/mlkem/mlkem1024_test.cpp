// Behaviour of the ML-KEM-1024 API beyond the known answers, on each implementation:
// fresh keys round-trip, tampered ciphertexts fall back to the rejection key, and the
// input checks refuse exactly what they should, with texts that say why. And the two
// implementations agree byte for byte, on inputs no honest party makes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/errors.h"
#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"
#include "on_each_backend.h"

namespace halvorn::mlkem {
namespace {

constexpr std::size_t kPolyVecBytes = 1536;

KeyPair fixedKeyPair() {
    std::vector<std::uint8_t> d(kSeedBytes), z(kSeedBytes);
    for (std::size_t i = 0; i < kSeedBytes; ++i) {
        d[i] = static_cast<std::uint8_t>(i);
        z[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return keyGenInternal(std::span<const std::uint8_t, kSeedBytes>(d.data(), kSeedBytes),
                          std::span<const std::uint8_t, kSeedBytes>(z.data(), kSeedBytes));
}

// Writes the 12-bit value into coefficient `index` of ek's ByteEncode12 part.
void setCoefficient(Bytes& ek, std::size_t index, unsigned value) {
    std::uint8_t* p = ek.data() + 3 * (index / 2);
    if (index % 2 == 0) {
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | (value >> 8));
    } else {
        p[1] = static_cast<std::uint8_t>((p[1] & 0x0F) | ((value & 0x0F) << 4));
        p[2] = static_cast<std::uint8_t>(value >> 4);
    }
}

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PrimitiveError& e) {
        return e.what();
    }
    return "(no PrimitiveError)";
}

class MlKem : public OnEachBackend {};
HALVORN_ON_EACH_BACKEND(MlKem);

TEST_P(MlKem, FreshKeysRoundTrip) {
    const KeyPair a = keyGen(), b = keyGen();
    EXPECT_NE(a.encapsulationKey, b.encapsulationKey);
    ASSERT_TRUE(encapsulationKeyIsValid(a.encapsulationKey));
    ASSERT_TRUE(decapsulationKeyIsValid(a.decapsulationKey.view()));

    const Encapsulation e1 = encapsulate(a.encapsulationKey);
    const Encapsulation e2 = encapsulate(a.encapsulationKey);
    EXPECT_NE(e1.ciphertext, e2.ciphertext);
    ASSERT_EQ(e1.ciphertext.size(), kCiphertextBytes);
    ASSERT_EQ(e1.sharedSecret.size(), kSharedSecretBytes);
    EXPECT_TRUE(
        decapsulate(a.decapsulationKey.view(), e1.ciphertext).equals(e1.sharedSecret.view()));
    EXPECT_TRUE(
        decapsulate(a.decapsulationKey.view(), e2.ciphertext).equals(e2.sharedSecret.view()));
    // The other key pair derives an unrelated (rejection) secret.
    EXPECT_FALSE(
        decapsulate(b.decapsulationKey.view(), e1.ciphertext).equals(e1.sharedSecret.view()));
}

// One changed bit anywhere must fail re-encryption, including at the very ends of c1 and
// c2, which a comparison over part of the ciphertext would miss.
TEST_P(MlKem, TamperedCiphertextGivesRejectionKey) {
    const KeyPair pair = fixedKeyPair();
    const Encapsulation e = encapsulate(pair.encapsulationKey);
    const ByteView dk = pair.decapsulationKey.view();
    for (std::size_t position :
         {std::size_t{0}, std::size_t{1407}, std::size_t{1408}, std::size_t{1567}}) {
        SCOPED_TRACE("byte " + std::to_string(position));
        Bytes tampered = e.ciphertext;
        tampered[position] ^= 0x01;
        Bytes input(dk.end() - 32, dk.end());
        input.insert(input.end(), tampered.begin(), tampered.end());
        Bytes rejection(kSharedSecretBytes);
        crypto::shake256(input, rejection);

        const SecretBytes k = decapsulate(dk, tampered);
        EXPECT_TRUE(k.equals(rejection));
        EXPECT_FALSE(k.equals(e.sharedSecret.view()));
    }
}

// Each coefficient of a 3-byte group sits differently (low byte + nibble, nibble + high
// byte): probe both sides of q in both places, at the first and last coefficient.
TEST_P(MlKem, EncapsulationKeyModulusCheck) {
    const Bytes ek = fixedKeyPair().encapsulationKey;
    struct Case {
        std::size_t index;
        unsigned value;
        bool valid;
    };
    const Case cases[] = {{0, 3328, true},  {0, 3329, false},    {1, 3328, true},
                          {1, 3329, false}, {1022, 4095, false}, {1023, 3329, false},
                          {1023, 0, true},  {511, 3584, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("coefficient " + std::to_string(c.index) + " = " + std::to_string(c.value));
        Bytes modified = ek;
        setCoefficient(modified, c.index, c.value);
        EXPECT_EQ(encapsulationKeyIsValid(modified), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW((void)encapsulate(modified));
        }
    }
    // rho is any 32 bytes.
    Bytes anyRho = ek;
    std::fill(anyRho.begin() + kPolyVecBytes, anyRho.end(), 0xFF);
    EXPECT_TRUE(encapsulationKeyIsValid(anyRho));
    EXPECT_FALSE(encapsulationKeyIsValid(Bytes(ek.begin(), ek.end() - 1)));
    EXPECT_FALSE(encapsulationKeyIsValid({}));
}

TEST_P(MlKem, RefusedInputsSayWhy) {
    const KeyPair pair = fixedKeyPair();
    const Bytes dk(pair.decapsulationKey.view().begin(), pair.decapsulationKey.view().end());
    const Bytes ct = encapsulate(pair.encapsulationKey).ciphertext;
    Bytes changedEk = dk;
    changedEk[kPolyVecBytes + 5] ^= 0x10;
    Bytes changedHash = dk;
    changedHash[kPolyVecBytes + 1568] ^= 0x01;
    Bytes longCt = ct;
    longCt.push_back(0);

    struct Case {
        const char* name;
        Bytes dk, ct;
        bool dkValid;
        const char* text;
    };
    const Case cases[] = {
        {"short ciphertext", dk, Bytes(ct.begin(), ct.end() - 1), true, "1568-byte ciphertext"},
        {"long ciphertext", dk, longCt, true, "1568-byte ciphertext"},
        {"short key", Bytes(dk.begin(), dk.end() - 1), ct, false, "3168-byte decapsulation key"},
        {"changed ek inside dk", changedEk, ct, false, "hash"},
        {"changed H(ek) inside dk", changedHash, ct, false, "hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decapsulationKeyIsValid(c.dk), c.dkValid);
        const std::string text = messageOf([&] { (void)decapsulate(c.dk, c.ct); });
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }

    const std::string refused = messageOf([] { (void)encapsulate(Bytes(1567, 0)); });
    EXPECT_NE(refused.find("fails unless a valid 1568-byte key"), std::string::npos) << refused;
}

// What one implementation makes of one set of inputs, malformed ones included.
struct Outcome {
    Bytes ek, dk, ct, k, kRandomCt, kOddKey;
    bool ekValid, oddEkValid;
    bool operator==(const Outcome&) const = default;
};

Bytes bytesOf(const SecretBytes& s) {
    return Bytes(s.view().begin(), s.view().end());
}

// Seeds and data from SHAKE128 of the round number, so a failure can be replayed.
Outcome outcomeOf(Backend backend, std::uint8_t round) {
    EXPECT_TRUE(selectBackend(backend));
    Bytes stream(3 * kSeedBytes + kCiphertextBytes + 64);
    crypto::shake128(Bytes{round}, stream);
    const std::uint8_t* r = stream.data();
    const std::span<const std::uint8_t, kSeedBytes> d(r, kSeedBytes), z(r + 32, kSeedBytes),
        m(r + 64, kSeedBytes);
    const ByteView randomCt(r + 96, kCiphertextBytes);
    const std::uint8_t* picks = r + 96 + kCiphertextBytes;

    Outcome o;
    const KeyPair pair = keyGenInternal(d, z);
    o.ek = pair.encapsulationKey;
    o.dk = bytesOf(pair.decapsulationKey);
    const Encapsulation e = encapsulateInternal(o.ek, m);
    o.ct = e.ciphertext;
    o.k = bytesOf(e.sharedSecret);
    o.ekValid = encapsulationKeyIsValid(o.ek);
    o.kRandomCt = bytesOf(decapsulate(o.dk, randomCt));

    // A decapsulation key whose s_hat and embedded ek hold 12-bit values at and above q
    // (reduced on decoding), with H(ek) recomputed so that the hash check passes.
    Bytes odd = o.dk;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = (picks[2 * i] | (picks[2 * i + 1] << 8)) % (2 * kPolyVecBytes);
        const std::size_t groupStart = at - at % 3;
        odd[groupStart] = 0xFF;  // the first value of the group becomes 0x?FF, often >= q
        odd[groupStart + 1] |= 0x0F;
        if (i % 4 == 0) odd[groupStart + 2] = 0xFF;  // the second one 0xFF?: always >= q
    }
    const ByteView oddEk(odd.data() + kPolyVecBytes, kEncapsulationKeyBytes);
    const auto hash = crypto::sha3_256(oddEk);
    std::copy(hash.begin(), hash.end(), odd.begin() + kPolyVecBytes + kEncapsulationKeyBytes);
    o.oddEkValid = encapsulationKeyIsValid(oddEk);
    o.kOddKey = bytesOf(decapsulate(odd, o.ct));
    return o;
}

TEST(MlKemBackends, GiveIdenticalResults) {
    if (!backendAvailable(Backend::avx2)) GTEST_SKIP() << "AVX2 is not available here";
    const Backend before = activeBackend();
    for (std::uint8_t round = 0; round < 32; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Outcome portable = outcomeOf(Backend::portable, round);
        const Outcome avx2 = outcomeOf(Backend::avx2, round);
        EXPECT_TRUE(portable == avx2);
        EXPECT_FALSE(portable.oddEkValid);  // the malformed key really was malformed
    }
    selectBackend(before);
}

}  // namespace
}  // namespace halvorn::mlkem
