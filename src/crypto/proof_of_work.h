// The proof-of-work search behind a cell's stamp: SHA-512 over a base followed by a
// 4-byte big-endian nonce, for nonce = 0, 1, ..., until a digest whose first ten bits
// are zero. It can run on paths that give the same outcome: EVP one call per nonce
// (the reference), our portable single-block kernel, and four nonces at a time in
// the lanes of an AVX2 or an AVX-512 kernel.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/primitives.h"

namespace halvorn::crypto::pow {

enum class Path { evp, portable, avx2, avx512 };

struct Outcome {
    bool found = false;          // a qualifying nonce was met
    std::uint32_t attempts = 0;  // digests the search needed: the winning nonce + 1, or the bound
    Digest512 digest{};          // the qualifying digest, or else that of the last nonce
};

constexpr bool qualifies(const Digest512& digest) {
    return digest[0] == 0 && digest[1] < 64;
}

// Tries nonce = 0 .. maxAttempts - 1 in order and stops at the first qualifying
// digest. Every path gives the same outcome. Messages longer than one SHA-512 block
// (a base over 107 bytes) always take the EVP path, and a vector path falls back to
// the portable one where the processor lacks its instructions.
Outcome search(ByteView base, std::uint32_t maxAttempts, Path path);

bool isAvailable(Path path);

// The path the engine uses: the fastest kernel the processor has (AVX-512, then
// AVX2), unless the environment variable HALVORN_FORCE_PORTABLE is "1" (to measure
// and test the portable kernel on such a machine). Decided once per process.
Path defaultPath();

// The rule behind defaultPath; forcePortable is the variable's value, or null.
Path choosePath(bool cpuHasAvx2, bool cpuHasAvx512, const char* forcePortable);

std::string_view nameOf(Path path);

}  // namespace halvorn::crypto::pow
