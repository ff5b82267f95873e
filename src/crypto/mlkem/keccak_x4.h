// Four Keccak sponges run side by side, one 64-bit word of each in every AVX2 register, so
// that four SHAKE or SHA3 computations cost about as much as one. ML-KEM has them in
// plenty: the sixteen matrix entries, the noise, and the hashes of a key or ciphertext
// that run alongside the matrix. Only for CPUs with AVX2; the caller checks (avx2Kpke()
// is not null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"

namespace halvorn::mlkem::detail {

// Word i of sponge j is lanes[i][j], so that each row is one register.
struct alignas(32) KeccakX4State {
    std::uint64_t lanes[25][4];
};

// Keccak-f[1600] on each of the four states.
void keccakF1600x4(KeccakX4State& state) noexcept;

// One sponge computation: `rate` and the domain-separation `suffix` choose the function
// (SHAKE128: 168, 0x1F; SHAKE256: 136, 0x1F; SHA3-256: 136, 0x06, whose digest is the
// first 32 bytes of output); the input is first || second. The output goes either to
// `out`, `outLength` bytes, or, for a consumer that does not know beforehand how much it
// needs, block by block (`rate` bytes) to sink(context, block), which returns whether it
// wants another block.
struct SpongeJob {
    std::size_t rate;
    std::uint8_t suffix;
    ByteView first, second;
    std::uint8_t* out = nullptr;
    std::size_t outLength = 0;
    bool (*sink)(void* context, const std::uint8_t* block) = nullptr;
    void* context = nullptr;
};

// Runs the jobs four at a time: each lane takes the next job as soon as its own is done,
// so jobs of different lengths pack together. The states and the copies of input blocks
// are wiped before returning.
void runSpongeJobs(std::span<const SpongeJob> jobs) noexcept;

}  // namespace halvorn::mlkem::detail
