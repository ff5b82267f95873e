// The portable kernel, the padding and digest layout every kernel shares, and the
// choice of vector kernel.
#include "crypto/sha512_lanes.h"

#include <bit>

#include "crypto/errors.h"
#include "crypto/sha512_rounds.h"

namespace halvorn::crypto::sha512 {
namespace {

#define HALVORN_WORD_INLINE [[gnu::always_inline]] static inline

// Plugs plain 64-bit words into Compression. With one lane, its kLanes * t indexing is simply t,
// so State and Block arrays pass through without rearranging.
struct WordOps {
    using Value = std::uint64_t;
    static constexpr std::size_t kLanes = 1;

    [[gnu::always_inline]] Value constant(int t) const {
        return kRoundConstants[static_cast<std::size_t>(t)];
    }
    HALVORN_WORD_INLINE Value load(const std::uint64_t* p) { return *p; }
    HALVORN_WORD_INLINE void store(std::uint64_t* p, Value x) { *p = x; }
    HALVORN_WORD_INLINE Value broadcast(std::uint64_t x) { return x; }
    // Unsigned addition wraps modulo 2^64, which is the addition SHA-512 is defined with.
    HALVORN_WORD_INLINE Value add(Value x, Value y) { return x + y; }
    template <int n>
    HALVORN_WORD_INLINE Value rotr(Value x) {
        return std::rotr(x, n);
    }
    template <int n>
    HALVORN_WORD_INLINE Value shr(Value x) {
        return x >> n;
    }
    // Makes Compression build Ch and Maj from bxor and band, which is why this type has no choose
    // or majority.
    static constexpr bool kThreeInputLogic = false;
    HALVORN_WORD_INLINE Value bxor(Value x, Value y) { return x ^ y; }
    HALVORN_WORD_INLINE Value band(Value x, Value y) { return x & y; }
    HALVORN_WORD_INLINE Value xor3(Value x, Value y, Value z) { return x ^ y ^ z; }
};

}  // namespace

Block padSingleBlock(ByteView message) {
    // One byte more would put the 0x80 marker at index 112, inside the 16-byte length field.
    if (message.size() > kMaxSingleBlockBytes) {
        throw PrimitiveError("The message does not fit in one SHA-512 block.");
    }
    std::array<std::uint8_t, 128> bytes{};
    for (std::size_t i = 0; i < message.size(); ++i) bytes[i] = message[i];
    bytes[message.size()] = 0x80;
    // The length in bits; at most 888, so the upper 64 bits of the 128-bit field stay 0.
    const std::uint64_t bits = std::uint64_t{message.size()} * 8;
    // Lowest byte last, so the length reads big-endian: for "abc", bits is 24, bytes[127] becomes
    // 24 and the other seven stay 0.
    for (std::size_t i = 0; i < 8; ++i) bytes[127 - i] = static_cast<std::uint8_t>(bits >> (8 * i));

    Block block{};
    for (std::size_t t = 0; t < 16; ++t) {
        std::uint64_t word = 0;
        // The first byte ends up on top: "abc" gives block[0] = 0x6162638000000000.
        for (std::size_t i = 0; i < 8; ++i) word = word << 8 | bytes[8 * t + i];
        block[t] = word;
    }
    return block;
}

// With 8 rounds only block[0] to block[7] affect the result, so it can be reused for every block
// sharing those words and chain. With 0 it is chain unchanged.
State runRounds(const State& chain, const Block& block, int rounds) {
    State working{};
    Compression<WordOps>(WordOps{}).begin(chain.data(), block.data(), rounds, working.data());
    return working;
}

// Needs chain besides working because the last step adds it to the state. For startRound 0,
// working must equal chain, since no round has run yet.
State finishBlock(const State& chain, const State& working, const Block& block, int startRound) {
    State out{};
    Compression<WordOps>(WordOps{}).finish(chain.data(), working.data(), block.data(), startRound,
                                           out.data());
    return out;
}

bool cpuSupports(VectorIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's CPU check also asks the operating system (XGETBV) whether it
    // saves the wider registers, which CPUID alone does not tell.
    __builtin_cpu_init();
    switch (isa) {
        case VectorIsa::avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case VectorIsa::avx512:
            return __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0;
    }
    return false;
#else
    (void)isa;
    return false;
#endif
}

void finishBlocksX4(VectorIsa isa, const State& chain, const State& working, const LaneWords& words,
                    int startRound, LaneState& out) {
#if defined(__x86_64__) || defined(__i386__)
    switch (isa) {
        case VectorIsa::avx2:
            finishBlocksAvx2(chain.data(), working.data(), words.data(), startRound, out.data());
            return;
        case VectorIsa::avx512:
            finishBlocksAvx512(chain.data(), working.data(), words.data(), startRound, out.data());
            return;
    }
#else
    // No vector kernel here: the lanes one after another (cpuSupports says false,
    // so callers only come here from tests).
    (void)isa;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        Block block{};
        // Gathers one lane out of the interleaving: word 3 of lane 2 sits at words[14].
        for (std::size_t t = 0; t < 16; ++t) block[t] = words[4 * t + lane];
        const State s = finishBlock(chain, working, block, startRound);
        for (std::size_t i = 0; i < 8; ++i) out[4 * i + lane] = s[i];
    }
#endif
}

Digest512 digestOf(const State& state) {
    Digest512 out{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) {
            // Top byte first: j = 0 shifts by 56, j = 7 by 0.
            out[8 * i + j] = static_cast<std::uint8_t>(state[i] >> (56 - 8 * j));
        }
    }
    return out;
}

Digest512 hashSingleBlock(ByteView message) {
    // The initial state serves as both chain and working, so all 80 rounds run from round 0.
    return digestOf(finishBlock(kInitialState, kInitialState, padSingleBlock(message), 0));
}

// Interleaves the four padded blocks, runs them together and splits the result by lane, so
// digests[i] belongs to messages[i]. One message over the limit throws before any is hashed.
std::array<Digest512, 4> hashSingleBlocksX4(VectorIsa isa,
                                            const std::array<ByteView, 4>& messages) {
    LaneWords words{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const Block block = padSingleBlock(messages[lane]);
        for (std::size_t t = 0; t < 16; ++t) words[4 * t + lane] = block[t];
    }
    LaneState out{};
    // Starting at round 0 lets the messages differ in every word; starting at 8 would need their
    // first eight words equal.
    finishBlocksX4(isa, kInitialState, kInitialState, words, 0, out);
    std::array<Digest512, 4> digests{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        State s{};
        for (std::size_t i = 0; i < 8; ++i) s[i] = out[4 * i + lane];
        digests[lane] = digestOf(s);
    }
    return digests;
}

}  // namespace halvorn::crypto::sha512
