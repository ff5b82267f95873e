// The four-lane kernel for AVX2. This file is compiled with -mavx2 (CMakeLists.txt)
// and called only where the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)

#include "crypto/sha512_kernel_x86.h"

namespace halvorn::crypto::sha512 {
namespace {

struct Avx2Ops : FourLanes {
    // No 64-bit rotate: two shifts and an OR, except for 8 bits, a byte shuffle.
    template <int n>
    HALVORN_LANES_INLINE Value rotr(Value x) {
        if constexpr (n == 8) {
            const Value byteRotation =
                _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4,
                                 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
            return _mm256_shuffle_epi8(x, byteRotation);
        } else {
            return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
        }
    }
    HALVORN_LANES_INLINE Value xor3(Value x, Value y, Value z) {
        return _mm256_xor_si256(_mm256_xor_si256(x, y), z);
    }
    static constexpr bool kThreeInputLogic = false;
    HALVORN_LANES_INLINE Value bxor(Value x, Value y) { return _mm256_xor_si256(x, y); }
    HALVORN_LANES_INLINE Value band(Value x, Value y) { return _mm256_and_si256(x, y); }
};

}  // namespace

void finishBlocksAvx2(const std::uint64_t* chain, const std::uint64_t* working,
                      const std::uint64_t* words, int startRound, std::uint64_t* out) {
    Compression<Avx2Ops> compression(Avx2Ops{{laneConstants()}});
    compression.finish(chain, working, words, startRound, out);
}

}  // namespace halvorn::crypto::sha512

#endif
