// The SHA-512 compression rounds (FIPS 180-4), written once for every kernel. A
// kernel supplies an Ops type with the arithmetic on one value: a 64-bit word for
// the portable kernel, a register of four 64-bit lanes for the vector ones.
//
// Only kernel sources include this. Each vector kernel is compiled for its own
// instruction set, so everything here has internal linkage (an unnamed namespace)
// and includes nothing but <cstdint>: no inline function compiled for AVX can be
// shared with, and picked by, the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::crypto::sha512 {

// The vector kernels: lane-interleaved words (words[16 * 4], word t of lane l at
// 4 * t + l), a chaining value and a working state shared by the lanes, and the new
// chaining values out (out[8 * 4], the same layout). startRound is 0 or 8.
void finishBlocksAvx2(const std::uint64_t* chain, const std::uint64_t* working,
                      const std::uint64_t* words, int startRound, std::uint64_t* out);
void finishBlocksAvx512(const std::uint64_t* chain, const std::uint64_t* working,
                        const std::uint64_t* words, int startRound, std::uint64_t* out);

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first 80 primes.
constexpr std::uint64_t kRoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

#define HALVORN_ROUNDS_INLINE [[gnu::always_inline]] inline

template <class Ops>
class Compression {
  public:
    using Value = typename Ops::Value;

    explicit Compression(const Ops& ops) : ops_(ops) {}

    // Rounds 0 .. count-1 (count 0 or 8) from chaining value `chain`: the working
    // state (a .. h) that finish() can start from.
    HALVORN_ROUNDS_INLINE void begin(const std::uint64_t* chain, const std::uint64_t* words,
                                     int count, std::uint64_t* working) {
        for (std::size_t i = 0; i < 8; ++i) v_[i] = Ops::broadcast(chain[i]);
        for (std::size_t t = 0; t < 16; ++t) w_[t] = Ops::load(words + Ops::kLanes * t);
        if (count == 8) {
            startMajority<0>();
            rounds<0, 8>();
        }
        for (std::size_t i = 0; i < 8; ++i) Ops::store(working + Ops::kLanes * i, v_[i]);
    }

    // Rounds start .. 79 from the working state after rounds 0 .. start-1 of the
    // same block; then adds chain. start is 0 or 8.
    HALVORN_ROUNDS_INLINE void finish(const std::uint64_t* chain, const std::uint64_t* working,
                                      const std::uint64_t* words, int start, std::uint64_t* out) {
        // At round t, variable i (a = 0 .. h = 7) lives in v_[(i - t) & 7]: the
        // names move instead of the values. Rounds 0 and 8 start in the same places.
        for (std::size_t i = 0; i < 8; ++i) v_[i] = Ops::broadcast(working[i]);
        for (std::size_t t = 0; t < 16; ++t) w_[t] = Ops::load(words + Ops::kLanes * t);
        if (start == 8) {
            startMajority<8>();
            rounds<8, 80>();
        } else {
            startMajority<0>();
            rounds<0, 80>();
        }
        for (std::size_t i = 0; i < 8; ++i) {
            Ops::store(out + Ops::kLanes * i, Ops::add(Ops::broadcast(chain[i]), v_[i]));
        }
    }

  private:
    HALVORN_ROUNDS_INLINE static Value bigSigma0(Value x) {
        return Ops::xor3(Ops::template rotr<28>(x), Ops::template rotr<34>(x),
                         Ops::template rotr<39>(x));
    }
    HALVORN_ROUNDS_INLINE static Value bigSigma1(Value x) {
        return Ops::xor3(Ops::template rotr<14>(x), Ops::template rotr<18>(x),
                         Ops::template rotr<41>(x));
    }
    HALVORN_ROUNDS_INLINE static Value smallSigma0(Value x) {
        return Ops::xor3(Ops::template rotr<1>(x), Ops::template rotr<8>(x),
                         Ops::template shr<7>(x));
    }
    HALVORN_ROUNDS_INLINE static Value smallSigma1(Value x) {
        return Ops::xor3(Ops::template rotr<19>(x), Ops::template rotr<61>(x),
                         Ops::template shr<6>(x));
    }

    // Ch and Maj. Where the instruction set has no three-input logic, Ch takes three
    // operations in the form g ^ (e & (f ^ g)), and Maj three as ((a ^ b) & (b ^ c)) ^ b,
    // since this round's b ^ c is the previous round's a ^ b.
    HALVORN_ROUNDS_INLINE static Value choose(Value e, Value f, Value g) {
        if constexpr (Ops::kThreeInputLogic) {
            return Ops::choose(e, f, g);
        } else {
            return Ops::bxor(Ops::band(e, Ops::bxor(f, g)), g);
        }
    }
    HALVORN_ROUNDS_INLINE Value majority(Value a, Value b, Value c) {
        if constexpr (Ops::kThreeInputLogic) {
            return Ops::majority(a, b, c);
        } else {
            (void)c;
            const Value ab = Ops::bxor(a, b);
            const Value m = Ops::bxor(Ops::band(ab, bc_), b);
            bc_ = ab;
            return m;
        }
    }

    // Sets the b ^ c that majority() carries from round to round, at round t.
    template <int t>
    HALVORN_ROUNDS_INLINE void startMajority() {
        if constexpr (!Ops::kThreeInputLogic) bc_ = Ops::bxor(v_[(1 - t) & 7], v_[(2 - t) & 7]);
    }

    // Every index below is a constant: the rounds are written out in full, the
    // window of the last 16 message words is addressed without arithmetic, and the
    // variables stay in registers.
    template <int t, int end>
    HALVORN_ROUNDS_INLINE void rounds() {
        if constexpr (t < end) {
            if constexpr (t >= 16) {
                w_[t & 15] = Ops::add(Ops::add(w_[t & 15], smallSigma1(w_[(t - 2) & 15])),
                                      Ops::add(w_[(t - 7) & 15], smallSigma0(w_[(t - 15) & 15])));
            }
            round<t>();
            rounds<t + 1, end>();
        }
    }

    template <int t>
    HALVORN_ROUNDS_INLINE void round() {
        const Value a = v_[(0 - t) & 7], b = v_[(1 - t) & 7], c = v_[(2 - t) & 7];
        const Value e = v_[(4 - t) & 7], f = v_[(5 - t) & 7], g = v_[(6 - t) & 7];
        Value& d = v_[(3 - t) & 7];
        Value& h = v_[(7 - t) & 7];
        // Sigma1(e) is the longest chain, so it is added last.
        const Value t1 =
            Ops::add(Ops::add(Ops::add(h, ops_.constant(t)), Ops::add(w_[t & 15], choose(e, f, g))),
                     bigSigma1(e));
        const Value t2 = Ops::add(bigSigma0(a), majority(a, b, c));
        d = Ops::add(d, t1);
        h = Ops::add(t1, t2);  // the new a
    }

    Ops ops_;
    Value v_[8];
    Value w_[16];
    Value bc_{};
};

#undef HALVORN_ROUNDS_INLINE

}  // namespace
}  // namespace halvorn::crypto::sha512
