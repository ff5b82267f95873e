// What the two four-lane kernels share: 256-bit registers of four 64-bit lanes,
// their loads and stores, and the round constants repeated across the lanes. Only
// the kernel sources include this, each compiled for at least AVX2.
#pragma once

#include <immintrin.h>

#include "crypto/sha512_rounds.h"

namespace halvorn::crypto::sha512 {
namespace {

#define HALVORN_LANES_INLINE [[gnu::always_inline]] static inline

struct FourLanes {
    using Value = __m256i;
    static constexpr std::size_t kLanes = 4;

    // The round constants, each repeated in the four lanes, read through a pointer
    // the compiler cannot see through (see laneConstants), so each round adds its
    // constant straight from memory.
    const Value* constants;
    [[gnu::always_inline]] Value constant(int t) const { return constants[t]; }

    HALVORN_LANES_INLINE Value load(const std::uint64_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const Value*>(p));
    }
    HALVORN_LANES_INLINE void store(std::uint64_t* p, Value x) {
        _mm256_storeu_si256(reinterpret_cast<Value*>(p), x);
    }
    HALVORN_LANES_INLINE Value broadcast(std::uint64_t x) {
        return _mm256_set1_epi64x(static_cast<long long>(x));
    }
    HALVORN_LANES_INLINE Value add(Value x, Value y) { return _mm256_add_epi64(x, y); }
    template <int n>
    HALVORN_LANES_INLINE Value shr(Value x) {
        return _mm256_srli_epi64(x, n);
    }
};

struct alignas(32) LaneConstants {
    std::uint64_t k[80 * 4];
};

constexpr LaneConstants makeLaneConstants() {
    LaneConstants out{};
    for (std::size_t t = 0; t < 80; ++t) {
        for (std::size_t lane = 0; lane < 4; ++lane) out.k[4 * t + lane] = kRoundConstants[t];
    }
    return out;
}

constexpr LaneConstants kLaneConstants = makeLaneConstants();

// Seen as a constant, each broadcast would be rebuilt from an immediate: three
// instructions a round instead of a memory operand.
inline const __m256i* laneConstants() {
    const __m256i* k = reinterpret_cast<const __m256i*>(kLaneConstants.k);
    asm("" : "+r"(k));
    return k;
}

}  // namespace
}  // namespace halvorn::crypto::sha512
