// The single-block SHA-512 kernels and the proof-of-work search on each path, held
// against EVP: the kernels on known answers and on every message length one block
// can take, the search on the outcome (winner or not, the bound, the digest).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/errors.h"
#include "crypto/pq_crypto_engine.h"
#include "crypto/primitives.h"
#include "crypto/proof_of_work.h"
#include "crypto/sha512_lanes.h"
#include "test_util.h"

namespace halvorn::crypto {
namespace pow {
void PrintTo(Path path, std::ostream* os) {
    *os << nameOf(path);
}
}  // namespace pow

namespace {

using halvorn::testing::hex;
using halvorn::testing::loadVectors;
using pow::Path;

Bytes digestBytes(const Digest512& d) {
    return Bytes(d.begin(), d.end());
}

// Deterministic filler: SHA-512 of a label and a counter, as long as asked.
Bytes filler(std::string_view label, std::uint32_t seed, std::size_t size) {
    Bytes out;
    for (std::uint32_t block = 0; out.size() < size; ++block) {
        Sha512 sha;
        sha.update(label).update(std::to_string(seed) + "/" + std::to_string(block));
        const Digest512 d = sha.finalize();
        out.insert(out.end(), d.begin(), d.end());
    }
    out.resize(size);
    return out;
}

Bytes powBase(ByteView challenge) {
    constexpr std::string_view label = "halvorn-v1/pow";
    Bytes base(label.size() + challenge.size());
    std::copy(label.begin(), label.end(), base.begin());
    std::copy(challenge.begin(), challenge.end(), base.begin() + std::ssize(label));
    return base;
}

// The kernels under one signature: four messages in, four digests out.
std::array<Digest512, 4> hashFour(Path path, const std::array<ByteView, 4>& messages) {
    if (path == Path::avx2) return sha512::hashSingleBlocksX4(sha512::VectorIsa::avx2, messages);
    if (path == Path::avx512) {
        return sha512::hashSingleBlocksX4(sha512::VectorIsa::avx512, messages);
    }
    std::array<Digest512, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = sha512::hashSingleBlock(messages[i]);
    return out;
}

std::string pathName(const ::testing::TestParamInfo<Path>& param) {
    return std::string(pow::nameOf(param.param));
}

class OnEachKernel : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        if (!pow::isAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks " << pow::nameOf(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Sha512Lanes, OnEachKernel,
                         ::testing::Values(Path::portable, Path::avx2, Path::avx512), pathName);

TEST_P(OnEachKernel, SingleBlockKnownAnswersInEveryLane) {
    const auto v = loadVectors("sha512.json");
    std::vector<std::pair<Bytes, Bytes>> cases;  // message, digest
    for (const auto& c : v["cases"]) {
        Bytes message = hex(c["message"]);
        if (message.size() <= sha512::kMaxSingleBlockBytes)
            cases.emplace_back(message, hex(c["digest"]));
    }
    ASSERT_GE(cases.size(), 2u);  // the empty message and "abc"

    // Each rotation moves every case into another lane.
    for (std::size_t rotation = 0; rotation < 4; ++rotation) {
        std::array<ByteView, 4> messages;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            messages[lane] = cases[(lane + rotation) % cases.size()].first;
        }
        const auto digests = hashFour(GetParam(), messages);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(digestBytes(digests[lane]), cases[(lane + rotation) % cases.size()].second)
                << "lane " << lane << ", rotation " << rotation;
        }
    }
}

// Every length a single block takes, the lanes holding different lengths at once:
// the padding marker and the bit length move through every word position.
TEST_P(OnEachKernel, SingleBlockMatchesEvpAtEveryLength) {
    std::vector<Bytes> messages;
    for (std::size_t len = 0; len <= sha512::kMaxSingleBlockBytes; ++len) {
        messages.push_back(filler("length", static_cast<std::uint32_t>(len), len));
    }
    for (std::size_t first = 0; first < messages.size(); ++first) {
        std::array<ByteView, 4> four;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            four[lane] = messages[(first + lane * 29) % messages.size()];
        }
        const auto digests = hashFour(GetParam(), four);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(digests[lane], Sha512::hash(four[lane])) << four[lane].size() << " bytes";
        }
    }

    const Bytes tooLong(sha512::kMaxSingleBlockBytes + 1, 0x61);
    EXPECT_THROW(hashFour(GetParam(), {tooLong, tooLong, tooLong, tooLong}), PrimitiveError);
}

// ---- the search ----

void expectSameOutcome(const pow::Outcome& actual, const pow::Outcome& expected,
                       const std::string& where) {
    EXPECT_EQ(actual.found, expected.found) << where;
    EXPECT_EQ(actual.attempts, expected.attempts) << where;
    EXPECT_EQ(digestBytes(actual.digest), digestBytes(expected.digest)) << where;
}

struct ReferenceCase {
    Bytes challenge;
    pow::Outcome outcome;  // the EVP path's
};

// Cell-sized challenges (64 bytes) until every kind of outcome has turned up a few
// times: a winner in each of the four positions of a group of four nonces, and no
// winner at all (about 2 searches in 100). Seeded, so the same set every run.
const std::vector<ReferenceCase>& referenceCases() {
    static const std::vector<ReferenceCase> cases = [] {
        std::vector<ReferenceCase> out;
        std::array<int, 5> kinds{};  // winner at nonce % 4 == 0..3, then none
        const auto enough = [&] {
            for (int k : kinds) {
                if (k < 3) return false;
            }
            return true;
        };
        for (std::uint32_t seed = 0; seed < 3000 && !enough(); ++seed) {
            ReferenceCase c;
            c.challenge = filler("challenge", seed, 64);
            c.outcome = pow::search(powBase(c.challenge), 4000, Path::evp);
            const std::size_t kind = c.outcome.found ? (c.outcome.attempts - 1) % 4 : 4;
            // Keep every no-winner case, and the winners while their kind is short.
            if (kinds[kind]++ < 3 || kind == 4 || out.size() < 40) out.push_back(std::move(c));
        }
        return out;
    }();
    return cases;
}

class SearchOnEachPath : public OnEachKernel {};
INSTANTIATE_TEST_SUITE_P(ProofOfWork, SearchOnEachPath,
                         ::testing::Values(Path::portable, Path::avx2, Path::avx512), pathName);

TEST_P(SearchOnEachPath, MatchesEvpWithTheWinnerInEveryLaneAndWithNone) {
    const auto& cases = referenceCases();
    std::array<int, 5> kinds{};
    for (const auto& c : cases) {
        const auto& ref = c.outcome;
        ++kinds[ref.found ? (ref.attempts - 1) % 4 : 4];
        const std::string where = "challenge " + toHex(c.challenge);
        expectSameOutcome(pow::search(powBase(c.challenge), 4000, GetParam()), ref, where);
    }
    for (int k : kinds) EXPECT_GE(k, 3);  // the corpus covers every kind of outcome
}

// The reference itself, checked from the definition, and the stamp built on it.
TEST(ProofOfWork, ReferenceOutcomesFollowTheDefinitionAndMakeTheStamp) {
    for (const auto& c : referenceCases()) {
        const auto& ref = c.outcome;
        Bytes message = powBase(c.challenge);
        const std::uint32_t nonce = ref.attempts - 1;
        for (int shift : {24, 16, 8, 0})
            message.push_back(static_cast<std::uint8_t>(nonce >> shift));
        EXPECT_EQ(ref.digest, Sha512::hash(message));
        EXPECT_EQ(pow::qualifies(ref.digest), ref.found);
        if (!ref.found) {
            EXPECT_EQ(ref.attempts, 4000u);
        }
        EXPECT_EQ(PQCryptoEngine::computeLocalPoWStamp(c.challenge).digestHexPrefix,
                  toHex(ByteView(ref.digest.data(), 4)));
    }
}

// Bounds that end inside a group of four, and challenge lengths that put the nonce
// at every kind of place: across two words, at the start or end of one, in the last
// word the first eight rounds read (45: no rounds can be shared) and past it, last
// in a full block, and in a message of two blocks (EVP).
TEST_P(SearchOnEachPath, MatchesEvpForOtherBoundsAndChallengeLengths) {
    for (std::size_t length : {0u, 2u, 6u, 29u, 45u, 64u, 93u, 94u, 150u}) {
        for (std::uint32_t bound : {0u, 1u, 2u, 3u, 5u, 1023u, 4000u}) {
            for (std::uint32_t seed = 0; seed < 3; ++seed) {
                const Bytes base = powBase(filler("lengths", seed, length));
                const std::string where = std::to_string(length) + "-byte challenge, bound " +
                                          std::to_string(bound) + ", seed " + std::to_string(seed);
                expectSameOutcome(pow::search(base, bound, GetParam()),
                                  pow::search(base, bound, Path::evp), where);
            }
        }
    }
}

TEST(ProofOfWork, FastestKernelUnlessTheValueOneForcesThePortable) {
    struct Case {
        bool avx2;
        bool avx512;
        const char* variable;
        Path expected;
    };
    const Case cases[] = {
        {false, false, nullptr, Path::portable}, {true, false, nullptr, Path::avx2},
        {true, true, nullptr, Path::avx512},     {true, true, "1", Path::portable},
        {true, false, "1", Path::portable},      {true, true, "0", Path::avx512},
        {true, false, "", Path::avx2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pow::choosePath(c.avx2, c.avx512, c.variable), c.expected)
            << c.avx2 << c.avx512 << " " << (c.variable ? c.variable : "(unset)");
    }
}

}  // namespace
}  // namespace halvorn::crypto
