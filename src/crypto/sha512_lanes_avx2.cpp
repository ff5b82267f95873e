// The four-lane kernel: the portable kernel's rounds on 256-bit registers, each lane
// holding one message. Only the functions below are compiled for AVX2 (by their
// target attribute, not a flag for the whole file), so nothing else in the program
// can pick up AVX2 code, and the binary still runs on processors without it.
#include "crypto/sha512_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALVORN_AVX2 __attribute__((target("avx2")))
#endif

namespace halvorn::crypto::sha512 {

#if defined(__x86_64__) || defined(__i386__)

namespace {

using Lanes = __m256i;

HALVORN_AVX2 inline Lanes broadcast(std::uint64_t x) {
    return _mm256_set1_epi64x(static_cast<long long>(x));
}
HALVORN_AVX2 inline Lanes add(Lanes x, Lanes y) {
    return _mm256_add_epi64(x, y);
}
HALVORN_AVX2 inline Lanes bxor(Lanes x, Lanes y) {
    return _mm256_xor_si256(x, y);
}

// AVX2 has no 64-bit rotate: two shifts and an OR, except for 8 bits, which is a
// byte shuffle.
template <int n>
HALVORN_AVX2 inline Lanes rotr(Lanes x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}
HALVORN_AVX2 inline Lanes rotr8(Lanes x) {
    const Lanes byteRotation =
        _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7,
                         0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_shuffle_epi8(x, byteRotation);
}

HALVORN_AVX2 inline Lanes bigSigma0(Lanes x) {
    return bxor(bxor(rotr<28>(x), rotr<34>(x)), rotr<39>(x));
}
HALVORN_AVX2 inline Lanes bigSigma1(Lanes x) {
    return bxor(bxor(rotr<14>(x), rotr<18>(x)), rotr<41>(x));
}
HALVORN_AVX2 inline Lanes smallSigma0(Lanes x) {
    return bxor(bxor(rotr<1>(x), rotr8(x)), _mm256_srli_epi64(x, 7));
}
HALVORN_AVX2 inline Lanes smallSigma1(Lanes x) {
    return bxor(bxor(rotr<19>(x), rotr<61>(x)), _mm256_srli_epi64(x, 6));
}

// Same renaming scheme as the portable round: only d and h are written.
HALVORN_AVX2 inline void round(Lanes a, Lanes b, Lanes c, Lanes& d, Lanes e, Lanes f, Lanes g,
                               Lanes& h, Lanes constantPlusWord) {
    const Lanes choose = bxor(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
    const Lanes majority =
        _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, _mm256_or_si256(a, b)));
    const Lanes t1 = add(add(h, bigSigma1(e)), add(choose, constantPlusWord));
    const Lanes t2 = add(bigSigma0(a), majority);
    d = add(d, t1);
    h = add(t1, t2);
}

HALVORN_AVX2 inline Lanes constantPlusWord(const Lanes (&w)[16], int t) {
    return add(broadcast(kRoundConstants[static_cast<std::size_t>(t)]),
               w[static_cast<std::size_t>(t & 15)]);
}

HALVORN_AVX2 inline void eightRounds(Lanes (&v)[8], const Lanes (&w)[16], int t) {
    round(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], constantPlusWord(w, t));
    round(v[7], v[0], v[1], v[2], v[3], v[4], v[5], v[6], constantPlusWord(w, t + 1));
    round(v[6], v[7], v[0], v[1], v[2], v[3], v[4], v[5], constantPlusWord(w, t + 2));
    round(v[5], v[6], v[7], v[0], v[1], v[2], v[3], v[4], constantPlusWord(w, t + 3));
    round(v[4], v[5], v[6], v[7], v[0], v[1], v[2], v[3], constantPlusWord(w, t + 4));
    round(v[3], v[4], v[5], v[6], v[7], v[0], v[1], v[2], constantPlusWord(w, t + 5));
    round(v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1], constantPlusWord(w, t + 6));
    round(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0], constantPlusWord(w, t + 7));
}

HALVORN_AVX2 inline void extendSchedule(Lanes (&w)[16], int t) {
    for (int j = 0; j < 8; ++j) {
        const auto i = static_cast<std::size_t>((t + j) & 15);
        w[i] = add(add(w[i], smallSigma1(w[(i + 14) & 15])),
                   add(w[(i + 9) & 15], smallSigma0(w[(i + 1) & 15])));
    }
}

}  // namespace

HALVORN_AVX2 void finishBlocksX4Avx2(const State& chain, const State& working,
                                     const LaneWords& words, int startRound, LaneState& out) {
    Lanes v[8];
    for (std::size_t i = 0; i < 8; ++i) v[i] = broadcast(working[i]);
    Lanes w[16];
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = _mm256_loadu_si256(reinterpret_cast<const Lanes*>(words[t].data()));
    }

    int t = startRound;
    for (; t < 16; t += 8) eightRounds(v, w, t);
    for (; t < 80; t += 8) {
        extendSchedule(w, t);
        eightRounds(v, w, t);
    }

    for (std::size_t i = 0; i < 8; ++i) {
        _mm256_storeu_si256(reinterpret_cast<Lanes*>(out[i].data()),
                            add(broadcast(chain[i]), v[i]));
    }
}

bool cpuHasAvx2() {
    // The compiler's CPU check also asks the operating system (XGETBV) whether it
    // saves the 256-bit registers, which CPUID alone does not tell.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#else

// Elsewhere the lanes run one after another on the portable kernel, so callers
// need no second code path; cpuHasAvx2() tells them it is no faster.
void finishBlocksX4Avx2(const State& chain, const State& working, const LaneWords& words,
                        int startRound, LaneState& out) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        Block block{};
        for (std::size_t t = 0; t < 16; ++t) block[t] = words[t][lane];
        const State s = finishBlock(chain, working, block, startRound);
        for (std::size_t i = 0; i < 8; ++i) out[i][lane] = s[i];
    }
}

bool cpuHasAvx2() {
    return false;
}

#endif

std::array<Digest512, 4> hashSingleBlocksX4Avx2(const std::array<ByteView, 4>& messages) {
    LaneWords words{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const Block block = padSingleBlock(messages[lane]);
        for (std::size_t t = 0; t < 16; ++t) words[t][lane] = block[t];
    }
    LaneState out{};
    finishBlocksX4Avx2(kInitialState, kInitialState, words, 0, out);
    std::array<Digest512, 4> digests{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        State s{};
        for (std::size_t i = 0; i < 8; ++i) s[i] = out[i][lane];
        digests[lane] = digestOf(s);
    }
    return digests;
}

}  // namespace halvorn::crypto::sha512
