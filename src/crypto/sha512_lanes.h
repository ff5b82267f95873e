// SHA-512 (FIPS 180-4) of messages that fit in one 128-byte block, computed with our
// own compression function instead of EVP: the proof-of-work search hashes thousands
// of such messages, and a call through EVP costs more than the compression itself.
//
// A portable kernel hashes one message at a time; vector kernels hash four at once,
// one in each 64-bit lane of a 256-bit register. Every kernel can start part-way
// into the block from a precomputed working state, so a search whose messages share
// their first words computes those rounds once.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/primitives.h"

namespace halvorn::crypto::sha512 {

using State = std::array<std::uint64_t, 8>;
using Block = std::array<std::uint64_t, 16>;  // the block as big-endian 64-bit words

inline constexpr State kInitialState = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The longest message whose padding still fits in the same block: 128 bytes minus
// the 0x80 marker and the 16-byte length.
inline constexpr std::size_t kMaxSingleBlockBytes = 111;

// The rounds a kernel can skip: 0 or 8 (from round 16 on, every round reads words
// computed from the whole block).
inline constexpr bool isValidStartRound(int round) {
    return round == 0 || round == 8;
}

// The padded block of a message of at most kMaxSingleBlockBytes bytes.
Block padSingleBlock(ByteView message);

// The working state after rounds 0 .. rounds-1 of `block` from chaining value `chain`.
State runRounds(const State& chain, const Block& block, int rounds);

// Finishes a block on the portable kernel: rounds startRound .. 79 from `working`
// (the state after the earlier rounds, see runRounds), then adds `chain`. Returns
// the new chaining value. startRound must satisfy isValidStartRound.
State finishBlock(const State& chain, const State& working, const Block& block, int startRound);

// ---- four lanes --------------------------------------------------------------------

// The instruction sets with a four-lane kernel. AVX-512 here means its 256-bit forms
// (AVX-512F and VL), for the rotate and three-input logic instructions.
enum class VectorIsa { avx2, avx512 };

// Whether the processor and the operating system support `isa` (CPUID, and the
// register state saved across context switches).
bool cpuSupports(VectorIsa isa);

// Four blocks, lane-interleaved: words[4 * t + lane] is word t of that lane's block,
// and out[4 * i + lane] receives word i of its new chaining value. The lanes share
// `chain` and `working`, so the four blocks must agree in their first startRound
// words. Only call when cpuSupports(isa).
using LaneWords = std::array<std::uint64_t, 16 * 4>;
using LaneState = std::array<std::uint64_t, 8 * 4>;
void finishBlocksX4(VectorIsa isa, const State& chain, const State& working, const LaneWords& words,
                    int startRound, LaneState& out);

// ---- one-shot digests --------------------------------------------------------------

// The digest of a chaining value, written out big-endian.
Digest512 digestOf(const State& state);

// SHA-512 of messages of at most kMaxSingleBlockBytes bytes, on the portable kernel
// and on four lanes.
Digest512 hashSingleBlock(ByteView message);
std::array<Digest512, 4> hashSingleBlocksX4(VectorIsa isa, const std::array<ByteView, 4>& messages);

}  // namespace halvorn::crypto::sha512
