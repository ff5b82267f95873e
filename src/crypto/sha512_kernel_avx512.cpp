// The four-lane kernel on the 256-bit forms of AVX-512 (F and VL): a 64-bit rotate
// is one instruction instead of three, and Ch, Maj and the three-way XORs of the
// sigma functions are one three-input logic instruction each, which about halves
// the work of the AVX2 kernel. This file is compiled with -mavx512f -mavx512vl
// (CMakeLists.txt) and called only where the processor has both.
#if defined(__x86_64__) || defined(__i386__)

#include "crypto/sha512_kernel_x86.h"

namespace halvorn::crypto::sha512 {
namespace {

struct Avx512Ops : FourLanes {
    // The immediates of vpternlogq: the truth table over the inputs x, y, z, whose
    // columns are 0xf0, 0xcc and 0xaa.
    static constexpr int kXor3 = 0xf0 ^ 0xcc ^ 0xaa;
    static constexpr int kChoose = (0xf0 & 0xcc) | (~0xf0 & 0xaa);
    static constexpr int kMajority = (0xf0 & 0xcc) | (0xf0 & 0xaa) | (0xcc & 0xaa);

    static constexpr bool kThreeInputLogic = true;

    template <int n>
    HALVORN_LANES_INLINE Value rotr(Value x) {
        return _mm256_ror_epi64(x, n);
    }
    HALVORN_LANES_INLINE Value xor3(Value x, Value y, Value z) {
        return _mm256_ternarylogic_epi64(x, y, z, kXor3);
    }
    HALVORN_LANES_INLINE Value choose(Value e, Value f, Value g) {
        return _mm256_ternarylogic_epi64(e, f, g, kChoose);
    }
    HALVORN_LANES_INLINE Value majority(Value a, Value b, Value c) {
        return _mm256_ternarylogic_epi64(a, b, c, kMajority);
    }
};

}  // namespace

void finishBlocksAvx512(const std::uint64_t* chain, const std::uint64_t* working,
                        const std::uint64_t* words, int startRound, std::uint64_t* out) {
    Compression<Avx512Ops> compression(Avx512Ops{{laneConstants()}});
    compression.finish(chain, working, words, startRound, out);
}

}  // namespace halvorn::crypto::sha512

#endif
