#include "crypto/proof_of_work.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "crypto/sha512_lanes.h"

namespace halvorn::crypto::pow {
namespace {

constexpr std::size_t kNonceBytes = 4;

// The first ten bits of the digest are the top ten of its first word.
constexpr bool firstWordQualifies(std::uint64_t firstWord) {
    return firstWord >> 54 == 0;
}

Outcome searchEvp(ByteView base, std::uint32_t maxAttempts) {
    Bytes input(base.begin(), base.end());
    const std::size_t at = input.size();
    input.resize(at + kNonceBytes);

    Outcome outcome;
    for (std::uint32_t nonce = 0; nonce < maxAttempts; ++nonce) {
        input[at] = static_cast<std::uint8_t>(nonce >> 24);
        input[at + 1] = static_cast<std::uint8_t>(nonce >> 16);
        input[at + 2] = static_cast<std::uint8_t>(nonce >> 8);
        input[at + 3] = static_cast<std::uint8_t>(nonce);
        outcome.digest = Sha512::hash(input);
        outcome.attempts = nonce + 1;
        if (qualifies(outcome.digest)) {
            outcome.found = true;
            break;
        }
    }
    return outcome;
}

// All messages of one search are the same block but for the nonce, so the kernels
// take a template block with the nonce bytes zero, and the rounds before the first
// word that holds part of the nonce are run once, up front.
class NonceBlocks {
  public:
    explicit NonceBlocks(ByteView base) {
        const std::size_t at = base.size();
        Bytes message(base.begin(), base.end());
        message.resize(at + kNonceBytes, 0);
        template_ = sha512::padSingleBlock(message);
        firstWord_ = at / 8;
        lastWord_ = (at + kNonceBytes - 1) / 8;
        // Where the nonce's last byte lands, counted in bits from the end of each
        // word it touches: a left shift, or a right one for the first of two words.
        for (std::size_t t = firstWord_; t <= lastWord_; ++t) {
            shift_[t - firstWord_] =
                8 * (static_cast<int>(8 * t + 8) - static_cast<int>(at + kNonceBytes));
        }
        startRound_ = firstWord_ >= 8 ? 8 : 0;
        working_ = sha512::runRounds(sha512::kInitialState, template_, startRound_);
    }

    int startRound() const noexcept { return startRound_; }
    const sha512::State& working() const noexcept { return working_; }
    const sha512::Block& templateBlock() const noexcept { return template_; }
    std::size_t firstWord() const noexcept { return firstWord_; }
    std::size_t lastWord() const noexcept { return lastWord_; }

    // Word t of the block for `nonce` (t from firstWord to lastWord); bytes of the
    // nonce that belong to the other word fall off the shift.
    std::uint64_t word(std::size_t t, std::uint32_t nonce) const noexcept {
        const int shift = shift_[t - firstWord_];
        const std::uint64_t n = nonce;
        return template_[t] | (shift >= 0 ? n << shift : n >> -shift);
    }

  private:
    sha512::Block template_{};
    std::size_t firstWord_ = 0;
    std::size_t lastWord_ = 0;
    std::array<int, 2> shift_{};
    int startRound_ = 0;
    sha512::State working_{};
};

Outcome searchPortable(const NonceBlocks& blocks, std::uint32_t maxAttempts) {
    sha512::Block block = blocks.templateBlock();
    Outcome outcome;
    for (std::uint32_t nonce = 0; nonce < maxAttempts; ++nonce) {
        for (std::size_t t = blocks.firstWord(); t <= blocks.lastWord(); ++t) {
            block[t] = blocks.word(t, nonce);
        }
        const sha512::State state = sha512::finishBlock(sha512::kInitialState, blocks.working(),
                                                        block, blocks.startRound());
        const bool found = firstWordQualifies(state[0]);
        if (found || nonce + 1 == maxAttempts) {
            outcome.found = found;
            outcome.attempts = nonce + 1;
            outcome.digest = sha512::digestOf(state);
            break;
        }
    }
    return outcome;
}

Outcome searchLanes(const NonceBlocks& blocks, std::uint32_t maxAttempts, sha512::VectorIsa isa) {
    sha512::LaneWords words{};
    for (std::size_t t = 0; t < 16; ++t) {
        for (std::size_t lane = 0; lane < 4; ++lane)
            words[4 * t + lane] = blocks.templateBlock()[t];
    }
    sha512::LaneState out{};

    Outcome outcome;
    for (std::uint32_t group = 0; group < maxAttempts; group += 4) {
        for (std::uint32_t lane = 0; lane < 4; ++lane) {
            for (std::size_t t = blocks.firstWord(); t <= blocks.lastWord(); ++t) {
                words[4 * t + lane] = blocks.word(t, group + lane);
            }
        }
        sha512::finishBlocksX4(isa, sha512::kInitialState, blocks.working(), words,
                               blocks.startRound(), out);
        // The lanes in nonce order, so the first winner of the group is the first
        // winner of the search; lanes past the bound are ignored.
        for (std::uint32_t lane = 0; lane < 4 && group + lane < maxAttempts; ++lane) {
            const bool found = firstWordQualifies(out[lane]);
            if (found || group + lane + 1 == maxAttempts) {
                sha512::State state{};
                for (std::size_t i = 0; i < 8; ++i) state[i] = out[4 * i + lane];
                outcome.found = found;
                outcome.attempts = group + lane + 1;
                outcome.digest = sha512::digestOf(state);
                return outcome;
            }
        }
    }
    return outcome;
}

}  // namespace

Outcome search(ByteView base, std::uint32_t maxAttempts, Path path) {
    if (path == Path::evp || base.size() + kNonceBytes > sha512::kMaxSingleBlockBytes) {
        return searchEvp(base, maxAttempts);
    }
    const NonceBlocks blocks(base);
    if (isAvailable(path)) {
        if (path == Path::avx512)
            return searchLanes(blocks, maxAttempts, sha512::VectorIsa::avx512);
        if (path == Path::avx2) return searchLanes(blocks, maxAttempts, sha512::VectorIsa::avx2);
    }
    return searchPortable(blocks, maxAttempts);
}

bool isAvailable(Path path) {
    static const bool hasAvx2 = sha512::cpuSupports(sha512::VectorIsa::avx2);
    static const bool hasAvx512 = sha512::cpuSupports(sha512::VectorIsa::avx512);
    switch (path) {
        case Path::avx2:
            return hasAvx2;
        case Path::avx512:
            return hasAvx512;
        case Path::evp:
        case Path::portable:
            return true;
    }
    return false;
}

Path choosePath(bool cpuHasAvx2, bool cpuHasAvx512, const char* forcePortable) {
    if (forcePortable != nullptr && std::strcmp(forcePortable, "1") == 0) return Path::portable;
    if (cpuHasAvx512) return Path::avx512;
    return cpuHasAvx2 ? Path::avx2 : Path::portable;
}

Path defaultPath() {
    static const Path path = choosePath(isAvailable(Path::avx2), isAvailable(Path::avx512),
                                        std::getenv("HALVORN_FORCE_PORTABLE"));
    return path;
}

std::string_view nameOf(Path path) {
    switch (path) {
        case Path::evp:
            return "evp";
        case Path::portable:
            return "portable";
        case Path::avx2:
            return "avx2";
        case Path::avx512:
            return "avx512";
    }
    return "unknown";
}

}  // namespace halvorn::crypto::pow
