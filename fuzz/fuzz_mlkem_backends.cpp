// The portable and AVX2 implementations of ML-KEM-1024 must agree byte for byte: on keys
// from any seeds, and on encapsulation keys, ciphertexts and decapsulation keys that the
// fuzzer changes (values at and above q, wrong lengths, a decapsulation key whose hash
// check passes although its parts are malformed). Every result and every error text of
// one input goes into a transcript per implementation; the transcripts must be equal.
//
// Input: a flags byte, 96 bytes of seeds (d, z, m; missing bytes are zero), then the
// payload that changes the key, ciphertext or decapsulation key.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/bytes.h"
#include "crypto/errors.h"
#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"

namespace {

using namespace halvorn;
using Seed = std::span<const std::uint8_t, mlkem::kSeedBytes>;

enum Flags : std::uint8_t {
    kRawEk = 1,         // the payload is the encapsulation key, at its own length
    kRawCt = 2,         // the payload is the ciphertext, at its own length
    kRehashDk = 4,      // after the change, H(ek) inside dk is made to match again
    kDkOffsetShift = 3  // the rest of the byte: where in dk the payload goes, in 100s
};

struct Transcript {
    Bytes bytes;
    void add(ByteView b) {
        const auto n = static_cast<std::uint32_t>(b.size());
        bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&n),
                     reinterpret_cast<const std::uint8_t*>(&n) + sizeof(n));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void add(const SecretBytes& s) { add(s.view()); }
    void add(bool b) { bytes.push_back(b ? 1 : 0); }
    void add(const char* text) {
        add(ByteView(reinterpret_cast<const std::uint8_t*>(text),
                     std::char_traits<char>::length(text)));
    }
};

// XORs the payload into `target` from `offset` on, as far as both reach.
Bytes changed(ByteView target, std::size_t offset, ByteView payload) {
    Bytes out(target.begin(), target.end());
    for (std::size_t i = 0; i < payload.size() && offset + i < out.size(); ++i) {
        out[offset + i] ^= payload[i];
    }
    return out;
}

template <typename F>
void recordOrError(Transcript& t, F&& f) {
    try {
        f();
    } catch (const CryptoError& e) {
        t.add(e.what());
    }
}

Transcript run(mlkem::Backend backend, std::uint8_t flags, const std::uint8_t* seeds,
               ByteView payload) {
    if (!mlkem::selectBackend(backend)) __builtin_trap();
    Transcript t;
    const Seed d(seeds, 32), z(seeds + 32, 32), m(seeds + 64, 32);
    const mlkem::KeyPair pair = mlkem::keyGenInternal(d, z);
    const Bytes& ek = pair.encapsulationKey;
    const ByteView dk = pair.decapsulationKey.view();
    t.add(ek);
    t.add(pair.decapsulationKey);
    const mlkem::Encapsulation e = mlkem::encapsulateInternal(ek, m);
    t.add(e.ciphertext);
    t.add(e.sharedSecret);

    const Bytes otherEk =
        (flags & kRawEk) != 0 ? Bytes(payload.begin(), payload.end()) : changed(ek, 0, payload);
    t.add(mlkem::encapsulationKeyIsValid(otherEk));
    recordOrError(t, [&] {
        const mlkem::Encapsulation other = mlkem::encapsulateInternal(otherEk, m);
        t.add(other.ciphertext);
        t.add(other.sharedSecret);
    });

    const Bytes otherCt = (flags & kRawCt) != 0 ? Bytes(payload.begin(), payload.end())
                                                : changed(e.ciphertext, 0, payload);
    recordOrError(t, [&] { t.add(mlkem::decapsulate(dk, otherCt)); });

    Bytes otherDk = changed(dk, 100 * static_cast<std::size_t>(flags >> kDkOffsetShift), payload);
    if ((flags & kRehashDk) != 0) {
        constexpr std::size_t kEkAt = 1536, kHashAt = kEkAt + mlkem::kEncapsulationKeyBytes;
        const auto h =
            crypto::sha3_256(ByteView(otherDk).subspan(kEkAt, mlkem::kEncapsulationKeyBytes));
        std::copy(h.begin(), h.end(), otherDk.begin() + kHashAt);
    }
    t.add(mlkem::decapsulationKeyIsValid(otherDk));
    recordOrError(t, [&] { t.add(mlkem::decapsulate(otherDk, e.ciphertext)); });
    recordOrError(t, [&] { t.add(mlkem::decapsulate(otherDk, otherCt)); });
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!mlkem::backendAvailable(mlkem::Backend::avx2)) {
        static bool told = false;
        if (!told) std::fprintf(stderr, "fuzz_mlkem_backends: no AVX2 here, nothing to compare\n");
        told = true;
        return 0;
    }
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::array<std::uint8_t, 96> seeds{};
    const std::size_t seedBytes = std::min<std::size_t>(size - 1, seeds.size());
    std::copy(data + 1, data + 1 + seedBytes, seeds.begin());
    const ByteView payload(data + 1 + seedBytes, size - 1 - seedBytes);

    const Transcript portable = run(mlkem::Backend::portable, flags, seeds.data(), payload);
    const Transcript avx2 = run(mlkem::Backend::avx2, flags, seeds.data(), payload);
    if (portable.bytes != avx2.bytes) {
        const auto diff = std::mismatch(portable.bytes.begin(), portable.bytes.end(),
                                        avx2.bytes.begin(), avx2.bytes.end());
        std::fprintf(stderr,
                     "fuzz_mlkem_backends: the implementations differ at transcript byte %zu\n",
                     static_cast<std::size_t>(diff.first - portable.bytes.begin()));
        __builtin_trap();
    }
    return 0;
}
