// ML-KEM-1024 (FIPS 203, August 2024): key generation, encapsulation and
// decapsulation, with the deterministic internal forms for known-answer tests.
//
// Conventions: encapsulation keys (ek) are 1568 bytes, decapsulation keys (dk)
// 3168 bytes, ciphertexts 1568 bytes, shared secrets 32 bytes. Decapsulation never
// branches on or indexes by secret data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"

namespace halvorn::mlkem {

inline constexpr std::size_t kEncapsulationKeyBytes = 1568;
inline constexpr std::size_t kDecapsulationKeyBytes = 3168;
inline constexpr std::size_t kCiphertextBytes = 1568;
inline constexpr std::size_t kSharedSecretBytes = 32;
inline constexpr std::size_t kSeedBytes = 32;

struct KeyPair {
    Bytes encapsulationKey;        // ek, public
    SecretBytes decapsulationKey;  // dk, secret
};

struct Encapsulation {
    SecretBytes sharedSecret;  // K
    Bytes ciphertext;          // c
};

// ML-KEM.KeyGen_internal(d, z): deterministic, for tests.
KeyPair keyGenInternal(std::span<const std::uint8_t, kSeedBytes> d,
                       std::span<const std::uint8_t, kSeedBytes> z);
// ML-KEM.KeyGen with fresh randomness.
KeyPair keyGen();

// The input check on an encapsulation key: the length, then every 12-bit value
// below q = 3329 (the modulus check).
bool encapsulationKeyIsValid(ByteView ek) noexcept;
// The input checks on a decapsulation key: the length, then H(ek) stored inside it.
bool decapsulationKeyIsValid(ByteView dk) noexcept;

// ML-KEM.Encaps_internal(ek, m). Throws PrimitiveError if ek fails the input check.
Encapsulation encapsulateInternal(ByteView ek, std::span<const std::uint8_t, kSeedBytes> m);
// ML-KEM.Encaps with fresh randomness. Throws PrimitiveError if ek fails the input check.
Encapsulation encapsulate(ByteView ek);

// ML-KEM.Decaps. Throws PrimitiveError when dk or c has the wrong length or dk fails
// its hash check; a well-formed but wrong ciphertext yields the implicit-rejection
// secret J(z || c), chosen in constant time.
SecretBytes decapsulate(ByteView dk, ByteView c);

// ---- Implementations ----------------------------------------------------------------
// The arithmetic comes in two implementations with bit-identical results: a portable one
// and one with AVX2 instructions. The AVX2 one is chosen when the CPU and the operating
// system support it, unless the environment variable HALVORN_FORCE_PORTABLE is "1" (the
// switch of every vector path) when the process first uses ML-KEM: the process then behaves
// as on a CPU without AVX2, which is how the tests cover such machines.
enum class Backend { portable, avx2 };

Backend activeBackend() noexcept;
bool backendAvailable(Backend backend) noexcept;
// Runs every later operation, in any thread, on `backend` if it is available, and says
// whether it is. For tests, fuzzing and benchmarks, which compare the two in one process.
bool selectBackend(Backend backend) noexcept;

}  // namespace halvorn::mlkem
