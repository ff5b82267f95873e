// Known-answer tests for ML-KEM-1024, on each implementation (portable and AVX2): every
// case of tests/data/vectors/mlkem1024.json,
// plus every *.json file of the same format in the folder named by HALVORN_KAT_DIR, and
// the accumulated pseudorandom procedure (100 and 10 000 tests; 1 000 000 only with
// HALVORN_KAT_FULL set).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/errors.h"
#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"
#include "on_each_backend.h"

namespace halvorn::mlkem {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A file counts as ML-KEM vectors if it holds at least one of these names. The tests spell the
// section names again when they look up cases, so a new section must be added here too, or an
// extra file holding only that section would be passed over silently.
constexpr const char* kSections[] = {
    "keygen", "encaps", "encaps_invalid_ek", "decaps", "decaps_invalid_input", "accumulated"};

struct VectorFile {
    std::string name;
    json data;
};

struct VectorSet {
    std::vector<VectorFile> files;
    std::vector<std::string> problems;  // reported by the Files test
};

// One known section is enough. A file need not hold them all, because the tests skip the sections
// a file lacks.
bool hasKnownSection(const json& data) {
    return data.is_object() && std::any_of(std::begin(kSections), std::end(kSections),
                                           [&](const char* s) { return data.contains(s); });
}

// The set is built once, by whichever test asks first, and shared by the rest. Load errors are
// therefore collected instead of raised, so that they are reported in one place whatever the test
// order or filter.
const VectorSet& vectorSet() {
    static const VectorSet set = [] {
        VectorSet out;
        auto load = [&](const fs::path& path, bool required) {
            std::ifstream in(path);
            // With exceptions off, a file that cannot be opened and one with broken syntax both
            // give a discarded value, so the single check below covers both.
            json data = json::parse(in, nullptr, /*allow_exceptions=*/false);
            if (data.is_discarded()) {
                out.problems.push_back(path.string() + " is not readable JSON");
            } else if (hasKnownSection(data)) {
                out.files.push_back({path.string(), std::move(data)});
            } else if (required) {
                // Only the built-in file must hold ML-KEM data. The extra folder may contain
                // unrelated JSON, which is ignored, although a file there that does not parse is
                // still a problem.
                out.problems.push_back(path.string() + " has no ML-KEM section");
            }
        };
        load(fs::path(HALVORN_TEST_DATA) / "vectors" / "mlkem1024.json", true);
        // An empty variable counts as unset.
        if (const char* dir = std::getenv("HALVORN_KAT_DIR"); dir != nullptr && *dir != '\0') {
            // With the error code passed in, a folder that cannot be opened gives an empty loop
            // instead of an exception, and the reason is recorded after the loop.
            std::error_code ec;
            std::vector<fs::path> extra;
            for (const auto& entry : fs::directory_iterator(dir, ec)) {
                if (entry.is_regular_file() && entry.path().extension() == ".json") {
                    extra.push_back(entry.path());
                }
            }
            if (ec) out.problems.push_back(std::string("HALVORN_KAT_DIR: ") + ec.message());
            // Directory order is unspecified; sorting keeps the order of cases and traces the same
            // from run to run.
            std::sort(extra.begin(), extra.end());
            for (const auto& path : extra) load(path, false);
        }
        return out;
    }();
    return set;
}

Bytes hex(const json& value) {
    return fromHex(value.get<std::string>());
}

// Names the first differing byte instead of printing kilobytes of hex.
testing::AssertionResult sameBytes(ByteView actual, const json& expectedHex) {
    const Bytes expected = hex(expectedHex);
    // The sizes must match before the contents are compared: std::mismatch is given no end for the
    // expected bytes and would read past them if they were shorter.
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure()
               << actual.size() << " bytes instead of " << expected.size();
    }
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (diff.first == actual.end()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "first difference at byte "
                                       << (diff.first - actual.begin()) << " of " << actual.size();
}

// The span borrows from `b`, so callers keep the decoded seed in a named variable for as long as
// the span is used. The size is checked first because building a fixed-size span from any other
// length is undefined behaviour.
std::span<const std::uint8_t, kSeedBytes> seed(const Bytes& b) {
    if (b.size() != kSeedBytes) throw std::invalid_argument("seed is not 32 bytes");
    return std::span<const std::uint8_t, kSeedBytes>(b.data(), kSeedBytes);
}

// Runs `check` on every case of `section` in every vector file, traced by file and id.
template <typename Check>
void forEachCase(const char* section, Check check) {
    for (const VectorFile& file : vectorSet().files) {
        if (!file.data.contains(section)) continue;
        for (const json& c : file.data[section]["cases"]) {
            // Every case must have an id, and dump() prints it whether it is a number or a string.
            // The origin is optional.
            SCOPED_TRACE(file.name + " " + section + " case " + c["id"].dump() + " (" +
                         c.value("origin", "") + ")");
            // An ASSERT inside `check` returns only from that call, so one bad case does not stop
            // the ones after it.
            check(c);
        }
    }
}

// Every known answer on each implementation.
class MlKemKat : public OnEachBackend {};
HALVORN_ON_EACH_BACKEND(MlKemKat);

// Loading does not depend on the implementation, so this is a plain TEST that runs once. The check
// for an empty set matters because the other tests loop over the files and would pass without
// checking anything.
TEST(MlKemKatFiles, VectorFilesLoad) {
    const VectorSet& set = vectorSet();
    for (const std::string& problem : set.problems) ADD_FAILURE() << problem;
    ASSERT_FALSE(set.files.empty());
    for (const VectorFile& file : set.files) std::cout << "[ vectors  ] " << file.name << "\n";
}

TEST_P(MlKemKat, KeyGen) {
    forEachCase("keygen", [](const json& c) {
        const Bytes d = hex(c["d"]), z = hex(c["z"]);
        const KeyPair pair = keyGenInternal(seed(d), seed(z));
        EXPECT_TRUE(sameBytes(pair.encapsulationKey, c["ek"]));
        EXPECT_TRUE(sameBytes(pair.decapsulationKey.view(), c["dk"]));
        EXPECT_TRUE(encapsulationKeyIsValid(pair.encapsulationKey));
        EXPECT_TRUE(decapsulationKeyIsValid(pair.decapsulationKey.view()));
    });
}

TEST_P(MlKemKat, Encaps) {
    forEachCase("encaps", [](const json& c) {
        const Bytes ek = hex(c["ek"]), m = hex(c["m"]);
        ASSERT_TRUE(encapsulationKeyIsValid(ek));
        const Encapsulation e = encapsulateInternal(ek, seed(m));
        EXPECT_TRUE(sameBytes(e.ciphertext, c["ct"]));
        EXPECT_TRUE(sameBytes(e.sharedSecret.view(), c["K"]));
    });
}

TEST_P(MlKemKat, EncapsRefusesInvalidKeys) {
    forEachCase("encaps_invalid_ek", [](const json& c) {
        const Bytes ek = hex(c["ek"]);
        // A case may leave out m. Zeros will do in its place, since the key has to be refused
        // whatever the message is.
        const Bytes m = c.contains("m") ? hex(c["m"]) : Bytes(kSeedBytes, 0);
        EXPECT_FALSE(encapsulationKeyIsValid(ek));
        for (bool deterministic : {true, false}) {
            try {
                if (deterministic) {
                    (void)encapsulateInternal(ek, seed(m));
                } else {
                    (void)encapsulate(ek);
                }
                // Reached only when neither call threw, that is, when the invalid key got through.
                ADD_FAILURE() << "the key was accepted";
            } catch (const PrimitiveError& error) {
                // The text is matched as well as the type, so a PrimitiveError raised for some
                // other reason does not pass as a refusal of the key.
                EXPECT_NE(std::string(error.what()).find("fails unless a valid 1568-byte key"),
                          std::string::npos)
                    << error.what();
            }
        }
    });
}

TEST_P(MlKemKat, Decaps) {
    forEachCase("decaps", [](const json& c) {
        const Bytes dk = hex(c["dk"]), ct = hex(c["ct"]), expected = hex(c["K"]);
        ASSERT_TRUE(decapsulationKeyIsValid(dk));
        EXPECT_TRUE(sameBytes(decapsulate(dk, ct).view(), c["K"]));
        // The seeds are optional. Where a case gives them, the same dk must also come out of key
        // generation.
        if (c.contains("d") && c.contains("z")) {
            const Bytes d = hex(c["d"]), z = hex(c["z"]);
            EXPECT_TRUE(
                sameBytes(keyGenInternal(seed(d), seed(z)).decapsulationKey.view(), c["dk"]));
        }
        // The flag must agree with J(z || c) computed apart from the implementation.
        Bytes rejection(kSharedSecretBytes);
        // z is the last 32 bytes of dk, at offset 1536 + 1568 + 32 = 3136 of 3168.
        Bytes input(dk.end() - 32, dk.end());
        input.insert(input.end(), ct.begin(), ct.end());
        crypto::shake256(input, rejection);
        // This compares the K of the vector, which decapsulate was already held to above. A case
        // flagged as a rejection must have K equal to the hash, and an unflagged one must not.
        EXPECT_EQ(rejection == expected, c["implicit_rejection"].get<bool>());
    });
}

TEST_P(MlKemKat, DecapsRefusesInvalidInput) {
    forEachCase("decaps_invalid_input", [](const json& c) {
        const Bytes dk = hex(c["dk"]), ct = hex(c["ct"]);
        EXPECT_THROW((void)decapsulate(dk, ct), PrimitiveError);
    });
}

// Lets unique_ptr own the OpenSSL context, so it is also freed when an ASSERT leaves the test
// early.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One pass up to the largest requested count; each checkpoint finalises a copy of the
// running absorber, so 100 and 10 000 share their first 100 tests.
TEST_P(MlKemKat, Accumulated) {
    // Being set is enough here, even to an empty value, unlike HALVORN_KAT_DIR.
    const bool full = std::getenv("HALVORN_KAT_FULL") != nullptr;
    // Each test uses 3 * 32 + 1568 = 1664 bytes of the stream: d, z, m, then a random ciphertext.
    // 10 000 tests need about 16.6 MB in memory and 1 000 000 about 1.66 GB.
    constexpr std::size_t kPerTest = 3 * kSeedBytes + kCiphertextBytes;
    for (const VectorFile& file : vectorSet().files) {
        if (!file.data.contains("accumulated")) continue;
        SCOPED_TRACE(file.name + " accumulated");
        const json& section = file.data["accumulated"];
        std::vector<std::pair<std::size_t, std::string>> checkpoints;
        for (const json& r : section["results"]) {
            const auto tests = r["tests"].get<std::size_t>();
            if (tests <= 10000 || full)
                checkpoints.emplace_back(tests, r["hash"].get<std::string>());
        }
        // Ascending order makes the last entry the length of the pass and lets `next` walk the
        // checkpoints in step with the loop.
        std::sort(checkpoints.begin(), checkpoints.end());
        if (checkpoints.empty()) continue;
        const std::size_t total = checkpoints.back().first;

        // OpenSSL 3.0 squeezes once: the whole RNG stream in one request.
        Bytes stream(total * kPerTest);
        crypto::shake128({}, stream);
        // A wrong stream is caught here, before the long loop, instead of showing up only as a
        // wrong final hash. The prefix must not be longer than the stream, as std::equal reads
        // that many bytes of it.
        if (section.contains("rng_stream_prefix")) {
            const Bytes prefix = hex(section["rng_stream_prefix"]);
            ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), stream.begin()));
        }

        std::unique_ptr<EVP_MD_CTX, MdCtxFree> absorber(EVP_MD_CTX_new());
        EVP_MD* shake = EVP_MD_fetch(nullptr, "SHAKE128", nullptr);
        ASSERT_NE(shake, nullptr);
        ASSERT_EQ(EVP_DigestInit_ex2(absorber.get(), shake, nullptr), 1);
        auto absorb = [&](ByteView b) { EVP_DigestUpdate(absorber.get(), b.data(), b.size()); };

        std::size_t next = 0;
        for (std::size_t t = 0; t < total; ++t) {
            // Test t owns the slice starting at t * 1664, so test 2 starts at byte 3328.
            const std::uint8_t* r = stream.data() + t * kPerTest;
            const std::span<const std::uint8_t, kSeedBytes> d(r, kSeedBytes), z(r + 32, kSeedBytes),
                m(r + 64, kSeedBytes);
            const ByteView randomCt(r + 96, kCiphertextBytes);

            const KeyPair pair = keyGenInternal(d, z);
            const Encapsulation e = encapsulateInternal(pair.encapsulationKey, m);
            const SecretBytes k = decapsulate(pair.decapsulationKey.view(), e.ciphertext);
            ASSERT_TRUE(k.equals(e.sharedSecret.view())) << "round trip failed at test " << t;
            // The random ciphertext was not made for this key, so this exercises the rejection
            // path. The result has no check of its own; it counts through the accumulated hash.
            const SecretBytes kRandom = decapsulate(pair.decapsulationKey.view(), randomCt);
            // The expected hashes fix both the choice and the order of these five values: ek, dk,
            // ciphertext, shared secret, then the secret from the random ciphertext.
            absorb(pair.encapsulationKey);
            absorb(pair.decapsulationKey.view());
            absorb(e.ciphertext);
            absorb(e.sharedSecret.view());
            absorb(kRandom.view());

            // The last checkpoint equals `total`, so the loop ends as soon as `next` moves past
            // the last entry and the index stays in range.
            if (t + 1 == checkpoints[next].first) {
                // Finalising ends a context for further input, so it is done on a copy while the
                // original goes on absorbing.
                std::unique_ptr<EVP_MD_CTX, MdCtxFree> copy(EVP_MD_CTX_new());
                ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), absorber.get()), 1);
                Bytes hash(32);
                ASSERT_EQ(EVP_DigestFinalXOF(copy.get(), hash.data(), hash.size()), 1);
                EXPECT_EQ(toHex(hash), checkpoints[next].second) << "after " << t + 1 << " tests";
                ++next;
            }
        }
        EVP_MD_free(shake);
    }
}

}  // namespace
}  // namespace halvorn::mlkem
