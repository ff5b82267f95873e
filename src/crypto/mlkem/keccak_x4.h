// Four Keccak sponges run side by side, one 64-bit word of each in every AVX2 register:
// the SHAKE streams ML-KEM draws in fours (the matrix rows and the noise) cost about as
// much as one. Only for CPUs with AVX2; the caller checks (avx2Kpke() is not null).
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::mlkem::detail {

// Word i of sponge j is lanes[i][j], so that each row is one register.
struct alignas(32) KeccakX4State {
    std::uint64_t lanes[25][4];
};

// Keccak-f[1600] on each of the four states.
void keccakF1600x4(KeccakX4State& state) noexcept;

// Four sponges of the same rate over four inputs of the same length, squeezed together.
// SHAKE128: rate 168, suffix 0x1F; SHAKE256: 136, 0x1F; SHA3-256: 136, 0x06 (the digest is
// the first 32 bytes of the first block). The state is wiped when the object dies.
class KeccakX4 {
  public:
    KeccakX4(std::size_t rate, std::uint8_t suffix, const std::uint8_t* const in[4],
             std::size_t length) noexcept;
    ~KeccakX4();
    KeccakX4(const KeccakX4&) = delete;
    KeccakX4& operator=(const KeccakX4&) = delete;

    // The next `blocks` blocks of each output stream: blocks * rate bytes into out[j].
    void squeezeBlocks(std::uint8_t* const out[4], std::size_t blocks) noexcept;

  private:
    KeccakX4State state_{};
    std::size_t rate_;
};

}  // namespace halvorn::mlkem::detail
