// The portable kernel, and what both kernels share: padding, the rounds that build a
// working state, and writing a digest out.
#include "crypto/sha512_lanes.h"

#include <bit>

#include "crypto/errors.h"

namespace halvorn::crypto::sha512 {
namespace {

using std::rotr;

inline std::uint64_t bigSigma0(std::uint64_t x) {
    return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39);
}
inline std::uint64_t bigSigma1(std::uint64_t x) {
    return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41);
}
inline std::uint64_t smallSigma0(std::uint64_t x) {
    return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7);
}
inline std::uint64_t smallSigma1(std::uint64_t x) {
    return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6);
}
inline std::uint64_t choose(std::uint64_t e, std::uint64_t f, std::uint64_t g) {
    return (e & f) ^ (~e & g);
}
inline std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return (a & b) | (c & (a | b));
}

// One round in which the eight variables are renamed rather than moved: the caller
// rotates the argument order from round to round, so only d and h are written.
inline void round(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& d,
                  std::uint64_t e, std::uint64_t f, std::uint64_t g, std::uint64_t& h,
                  std::uint64_t constantPlusWord) {
    const std::uint64_t t1 = h + bigSigma1(e) + choose(e, f, g) + constantPlusWord;
    const std::uint64_t t2 = bigSigma0(a) + majority(a, b, c);
    d += t1;
    h = t1 + t2;
}

// Rounds t .. t+7 (t a multiple of 8), after which the names are back in place.
inline void eightRounds(std::uint64_t (&v)[8], const std::uint64_t (&w)[16], int t) {
    const auto kw = [&](int i) {
        return kRoundConstants[static_cast<std::size_t>(t + i)] +
               w[static_cast<std::size_t>((t + i) & 15)];
    };
    round(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], kw(0));
    round(v[7], v[0], v[1], v[2], v[3], v[4], v[5], v[6], kw(1));
    round(v[6], v[7], v[0], v[1], v[2], v[3], v[4], v[5], kw(2));
    round(v[5], v[6], v[7], v[0], v[1], v[2], v[3], v[4], kw(3));
    round(v[4], v[5], v[6], v[7], v[0], v[1], v[2], v[3], kw(4));
    round(v[3], v[4], v[5], v[6], v[7], v[0], v[1], v[2], kw(5));
    round(v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1], kw(6));
    round(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0], kw(7));
}

// The message words for rounds t .. t+7 (t >= 16), in a window of the last 16.
inline void extendSchedule(std::uint64_t (&w)[16], int t) {
    for (int j = 0; j < 8; ++j) {
        const auto i = static_cast<std::size_t>((t + j) & 15);
        w[i] += smallSigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] + smallSigma0(w[(i + 1) & 15]);
    }
}

}  // namespace

Block padSingleBlock(ByteView message) {
    if (message.size() > kMaxSingleBlockBytes) {
        throw PrimitiveError("The message does not fit in one SHA-512 block.");
    }
    std::array<std::uint8_t, 128> bytes{};
    for (std::size_t i = 0; i < message.size(); ++i) bytes[i] = message[i];
    bytes[message.size()] = 0x80;
    // The length in bits; at most 888, so the upper 64 bits of the 128-bit field stay 0.
    const std::uint64_t bits = std::uint64_t{message.size()} * 8;
    for (std::size_t i = 0; i < 8; ++i) bytes[127 - i] = static_cast<std::uint8_t>(bits >> (8 * i));

    Block block{};
    for (std::size_t t = 0; t < 16; ++t) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < 8; ++i) word = word << 8 | bytes[8 * t + i];
        block[t] = word;
    }
    return block;
}

State runRounds(const State& chain, const Block& block, int rounds) {
    std::uint64_t w[80];
    for (std::size_t t = 0; t < 16; ++t) w[t] = block[t];
    for (std::size_t t = 16; t < 80; ++t) {
        w[t] = smallSigma1(w[t - 2]) + w[t - 7] + smallSigma0(w[t - 15]) + w[t - 16];
    }
    std::uint64_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
    std::uint64_t e = chain[4], f = chain[5], g = chain[6], h = chain[7];
    for (std::size_t t = 0; t < static_cast<std::size_t>(rounds) && t < 80; ++t) {
        const std::uint64_t t1 = h + bigSigma1(e) + choose(e, f, g) + kRoundConstants[t] + w[t];
        const std::uint64_t t2 = bigSigma0(a) + majority(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    return {a, b, c, d, e, f, g, h};
}

State finishBlock(const State& chain, const State& working, const Block& block, int startRound) {
    std::uint64_t v[8];
    for (std::size_t i = 0; i < 8; ++i) v[i] = working[i];
    std::uint64_t w[16];
    for (std::size_t t = 0; t < 16; ++t) w[t] = block[t];

    int t = startRound;
    for (; t < 16; t += 8) eightRounds(v, w, t);
    for (; t < 80; t += 8) {
        extendSchedule(w, t);
        eightRounds(v, w, t);
    }

    State out;
    for (std::size_t i = 0; i < 8; ++i) out[i] = chain[i] + v[i];
    return out;
}

Digest512 digestOf(const State& state) {
    Digest512 out{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) {
            out[8 * i + j] = static_cast<std::uint8_t>(state[i] >> (56 - 8 * j));
        }
    }
    return out;
}

Digest512 hashSingleBlock(ByteView message) {
    return digestOf(finishBlock(kInitialState, kInitialState, padSingleBlock(message), 0));
}

}  // namespace halvorn::crypto::sha512
